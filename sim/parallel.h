#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#include "sim/vector_state.h"

namespace sim {

// Runs body(first, last) over [0, n) split into one contiguous range per
// core; short runs stay on the calling thread. Each range starts from a clean
// vector state (see vector_state.h). When a worker thread cannot be started
// (a thread limit, no memory for a stack), its range runs on the calling
// thread instead; no thread is left running when this returns or throws.
template <class Body>
void parallel_for(std::size_t n, Body body) {
  constexpr std::size_t min_per_thread = std::size_t{1} << 15;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min(cores, n / min_per_thread);
  auto run = [&body](std::size_t first, std::size_t last) {
    clean_vector_state();
    body(first, last);
  };
  if (threads <= 1) return run(std::size_t{0}, n);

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
}

}  // namespace sim
