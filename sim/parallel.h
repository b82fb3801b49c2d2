#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "sim/vector_state.h"

namespace sim {

// Work stopped because the user asked for it.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// The cancel flag that parallel_for watches on this thread, if any.
inline thread_local const std::atomic<bool>* cancel_flag = nullptr;

// Makes parallel_for on this thread watch `flag` while it lives.
class CancelScope {
 public:
  explicit CancelScope(const std::atomic<bool>* flag) : m_previous(cancel_flag) {
    cancel_flag = flag;
  }
  ~CancelScope() { cancel_flag = m_previous; }
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const std::atomic<bool>* m_previous;
};

// Runs body(first, last) over [0, n) split into one contiguous range per
// core; short runs stay on the calling thread. Each range starts from a clean
// vector state (see vector_state.h). When a worker thread cannot be started
// (a thread limit, no memory for a stack), its range runs on the calling
// thread instead; no thread is left running when this returns or throws.
//
// Under a CancelScope the ranges are run in blocks, and once the flag is set
// no further block starts and the call throws Cancelled.
template <class Body>
void parallel_for(std::size_t n, Body body) {
  constexpr std::size_t min_per_thread = std::size_t{1} << 15;
  constexpr std::size_t block = std::size_t{1} << 16;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min(cores, n / min_per_thread);
  const std::atomic<bool>* cancel = cancel_flag;
  auto stopped = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  auto run = [&body, cancel, &stopped](std::size_t first, std::size_t last) {
    clean_vector_state();
    if (!cancel) return body(first, last);
    for (std::size_t b = first; b < last && !stopped(); b += block) {
      body(b, std::min(last, b + block));
    }
  };
  if (threads <= 1) {
    run(std::size_t{0}, n);
    if (stopped()) throw Cancelled();
    return;
  }

  const std::size_t chunk = (n + threads - 1) / threads;
  auto range = [&](std::size_t k) {
    const std::size_t first = std::min(n, k * chunk);
    return std::pair(first, std::min(n, first + chunk));
  };
  struct Workers {  // joins whatever was started, however the call ends
    std::vector<std::thread> list;
    ~Workers() {
      for (auto& w : list) w.join();
    }
  } workers;
  workers.list.reserve(threads - 1);
  std::size_t k = 1;
  for (; k < threads; ++k) {
    const auto [first, last] = range(k);
    try {
      workers.list.emplace_back(run, first, last);
    } catch (const std::system_error&) {
      break;  // the ranges from k on run here
    }
  }
  for (std::size_t j = k; j < threads; ++j) {
    const auto [first, last] = range(j);
    run(first, last);
  }
  const auto [first, last] = range(0);
  run(first, last);
  for (auto& w : workers.list) w.join();
  workers.list.clear();
  if (stopped()) throw Cancelled();
}

}  // namespace sim
