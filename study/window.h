#pragma once

#include <cstddef>

#include "sim/simulate.h"

namespace study {

// A span of time one asks about, in seconds.
struct Window {
  double from = 0, to = 0;
  bool operator==(const Window&) const = default;
};

// The samples of one run inside a window, on that run's own grid: indices
// [first, last) into its time and its lines, and the span they cover.
struct Samples {
  std::size_t first = 0, last = 0;
  double from = 0, to = 0;  // s
  long periods = 0;         // whole periods, when cut to them
  std::size_t count() const { return last - first; }
};

// The samples of `run` whose instants lie in the window (an instant within
// a millionth of a step of an edge is inside). With whole_periods, cut to
// the most whole periods of the run's frequency from the first of them:
// n samples span n steps, so 6000 samples of 10 µs hold three periods of
// 50 Hz. Empty for a run with no samples.
Samples samples_in(const sim::SimState& run, Window window, bool whole_periods = false);

// The whole run.
Window whole(const sim::SimState& run);

}  // namespace study
