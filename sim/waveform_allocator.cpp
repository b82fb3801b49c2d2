#include "sim/waveform_allocator.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace sim {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
// From this size on a block takes the huge-page path: a few fresh 4 KiB
// faults cost more than zeroing one 2 MiB page.
constexpr std::size_t huge_from = std::size_t{256} << 10;

std::size_t rounded(std::size_t bytes) { return (bytes + huge_page - 1) / huge_page * huge_page; }

// Blocks freed by one run, kept for the next run of the same size: a live
// frame replaces the series of the frame before with as many of the same
// length, and a kept block's pages are already there, where a fresh one's
// take a fault and the zeroing of every page. What is kept is bounded, and
// a block of another size clears it, so that a run of a new length never
// sits beside the old run's memory.
class Kept {
 public:
  void* take(std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
      if (it->second == bytes) {
        void* p = it->first;
        m_bytes -= bytes;
        m_blocks.erase(it);
        return p;
      }
    }
    release();
    return nullptr;
  }

  // Whether p (of `bytes`, rounded) is kept; if not, the caller frees it.
  bool keep(void* p, std::size_t bytes) noexcept {
    std::lock_guard lock(m_mutex);
    if (m_bytes + bytes > most || m_blocks.size() == m_blocks.capacity()) return false;
    m_blocks.emplace_back(p, bytes);
    m_bytes += bytes;
    return true;
  }

  Kept() { m_blocks.reserve(16); }

 private:
  static constexpr std::size_t most = std::size_t{128} << 20;

  void release() noexcept {
    for (const auto& [p, bytes] : m_blocks) std::free(p);
    m_blocks.clear();
    m_bytes = 0;
  }

  std::mutex m_mutex;
  std::vector<std::pair<void*, std::size_t>> m_blocks;
  std::size_t m_bytes = 0;
};

// Never destroyed: series held by other static objects may be freed at
// exit after any destructor of this would have run.
Kept& kept() {
  static Kept* const k = new Kept;
  return *k;
}

}  // namespace

void* allocate_waveform(std::size_t bytes) {
  if (bytes < huge_from) return ::operator new(bytes);
  const std::size_t size = rounded(bytes);
  if (void* p = kept().take(size)) return p;
  void* p = std::aligned_alloc(huge_page, size);
  if (!p) throw std::bad_alloc();
  // Only advice: where the kernel has no huge pages to give, nothing changes.
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void free_waveform(void* p, std::size_t bytes) noexcept {
  if (bytes < huge_from) {
    ::operator delete(p);
  } else if (!kept().keep(p, rounded(bytes))) {
    std::free(p);
  }
}

}  // namespace sim
