#include "sim/waveform_allocator.h"

#include <sys/mman.h>

#include <cstdlib>

namespace sim {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
// From this size on a block takes the huge-page path: a few fresh 4 KiB
// faults cost more than zeroing one 2 MiB page.
constexpr std::size_t huge_from = std::size_t{256} << 10;

std::size_t rounded(std::size_t bytes) { return (bytes + huge_page - 1) / huge_page * huge_page; }

}  // namespace

void* allocate_waveform(std::size_t bytes) {
  if (bytes < huge_from) return ::operator new(bytes);
  void* p = std::aligned_alloc(huge_page, rounded(bytes));
  if (!p) throw std::bad_alloc();
  // Only advice: where the kernel has no huge pages to give, nothing changes.
  madvise(p, rounded(bytes), MADV_HUGEPAGE);
  return p;
}

void free_waveform(void* p, std::size_t bytes) noexcept {
  if (bytes < huge_from) {
    ::operator delete(p);
  } else {
    std::free(p);
  }
}

}  // namespace sim
