#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stop_token>
#include <thread>

#include "base/vector_state.h"

namespace base {

// Work stopped because the user asked for it.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// How far long work has got: units done out of units expected. The work
// says what it expects; parallel_for counts what it has done. Read from any
// thread.
class Meter {
 public:
  void expect(std::uint64_t units) { m_total.fetch_add(units, std::memory_order_relaxed); }
  void add(std::uint64_t units) { m_done.fetch_add(units, std::memory_order_relaxed); }
  // Done over expected, 0 to 1; negative while nothing is expected yet.
  double fraction() const {
    const auto total = m_total.load(std::memory_order_relaxed);
    if (total == 0) return -1;
    return std::min(1.0, static_cast<double>(m_done.load(std::memory_order_relaxed)) /
                             static_cast<double>(total));
  }

 private:
  std::atomic<std::uint64_t> m_done{0}, m_total{0};
};

// What long work is handed by whoever runs it: a token to stop at and a
// meter to move. Both are optional; a default Control runs to the end.
struct Control {
  std::stop_token stop;
  Meter* meter = nullptr;

  bool stopped() const { return stop.stop_requested(); }
  void expect(std::uint64_t units) const {
    if (meter) meter->expect(units);
  }
  void add(std::uint64_t units) const {
    if (meter) meter->add(units);
  }
  // Throws Cancelled once a stop is requested.
  void check() const {
    if (stopped()) throw Cancelled();
  }
};

// Runs body(first, last) over [0, n) split into one contiguous range per
// core, never on an empty range (nothing runs when n is 0); short runs stay
// on the calling thread. Each range starts from a clean
// vector state (see vector_state.h). When a worker thread cannot be started
// (a thread limit, no memory for a stack), its range runs on another
// thread instead; no range is left running when this returns or throws.
//
// With a control that can stop or that has a meter, the ranges are run in
// blocks: the meter moves by each block's length, and once a stop is
// requested no further block starts and the call throws Cancelled.
//
// The grain says how much work a thread is worth and how often to look at
// the control: the defaults suit samples; work whose items are whole
// computations (a sweep's points) takes a thread per item and a block of one.
// The most threads parallel_for uses: every core unless capped (a batch run
// that shares its machine; 0 lifts the cap).
inline std::atomic<std::size_t>& thread_cap() {
  static std::atomic<std::size_t> cap{0};
  return cap;
}

namespace detail {

// Runs task(context, k) for every k in [0, count) once, on the calling
// thread and on the workers kept for it, and returns once every one has
// run. The workers start on first use and stay, waiting, between calls, so
// a call costs a wake-up, not a thread's start; where a worker cannot be
// started, the calling thread runs more. The caller takes tasks as the
// workers do and waits only for tasks already running, so calls from
// several threads at once, and calls from within a task, all go through.
// The first exception a task throws is thrown here, once none is running;
// tasks not yet begun then do not begin.
void run_on_workers(std::size_t count, void (*task)(void*, std::size_t), void* context);

}  // namespace detail

// Ends the workers parallel_for keeps once they are idle; the next call
// starts them again. For a program about to exit, and for tests of a
// failing thread start.
void release_workers();

struct Grain {
  std::size_t min_per_thread = std::size_t{1} << 15;
  std::size_t block = std::size_t{1} << 16;
};

template <class Body>
void parallel_for(std::size_t n, Body body, const Control& control = {}, Grain grain = {}) {
  const std::size_t min_per_thread = std::max<std::size_t>(1, grain.min_per_thread);
  const std::size_t block = std::max<std::size_t>(1, grain.block);
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  if (const std::size_t cap = thread_cap().load(); cap > 0) cores = std::min(cores, cap);
  const std::size_t threads = std::min(cores, n / min_per_thread);
  const bool blocks = control.stop.stop_possible() || control.meter;
  auto run = [&body, &control, blocks, block](std::size_t first, std::size_t last) {
    if (first == last) return;  // a body may read its first element
    clean_vector_state();
    if (!blocks) return body(first, last);
    for (std::size_t b = first; b < last && !control.stopped(); b += block) {
      const std::size_t e = std::min(last, b + block);
      body(b, e);
      control.add(e - b);
    }
  };
  if (threads <= 1) {
    run(std::size_t{0}, n);
    control.check();
    return;
  }

  const std::size_t chunk = (n + threads - 1) / threads;
  using Run = decltype(run);
  struct Ranges {
    Run& body;
    std::size_t n, chunk;
  } ranges{run, n, chunk};
  detail::run_on_workers(
      threads,
      [](void* context, std::size_t k) {
        const Ranges& r = *static_cast<const Ranges*>(context);
        const std::size_t first = std::min(r.n, k * r.chunk);
        r.body(first, std::min(r.n, first + r.chunk));
      },
      &ranges);
  control.check();
}

}  // namespace base
