#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace sim {

// Runs body(first, last) over [0, n) split into one contiguous range per
// core; short runs stay on the calling thread. The body must not throw.
template <class Body>
void parallel_for(std::size_t n, Body body) {
  constexpr std::size_t min_per_thread = std::size_t{1} << 15;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min(cores, n / min_per_thread);
  if (threads <= 1) return body(std::size_t{0}, n);
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  const std::size_t chunk = (n + threads - 1) / threads;
  for (std::size_t k = 1; k < threads; ++k) {
    const std::size_t first = std::min(n, k * chunk), last = std::min(n, first + chunk);
    workers.emplace_back([=, &body] { body(first, last); });
  }
  body(std::size_t{0}, std::min(n, chunk));
  for (auto& w : workers) w.join();
}

}  // namespace sim
