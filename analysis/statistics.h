#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/parallel.h"

namespace analysis {

// A value as tables, readouts, CSV files and reports give it: 0 when it is
// rounding noise, at most 1e-9 of `scale` (the peak of the series it belongs
// to, or the quantity's own scale), and never −0.
inline double noise_to_zero(double value, double scale) {
  return std::fabs(value) <= 1e-9 * std::fabs(scale) ? 0.0 : value + 0.0;
}

// Mean, RMS, minimum and maximum of a waveform over samples [first, last).
struct SeriesStats {
  double mean = 0, rms = 0, min = 0, max = 0;
  std::size_t count = 0;  // 0: no samples, the rest means nothing
};

SeriesStats series_stats(std::span<const double> values, std::size_t first, std::size_t last);

// The same on all cores, for long ranges: partial sums per range merged in
// order. Stops with base::Cancelled when `control` asks.
SeriesStats series_stats(std::span<const double> values, std::size_t first, std::size_t last,
                         const base::Control& control);

// The largest whole number of periods of f1 in `count` samples taken every
// `step` s, and the samples they span (rounded to the nearest sample): the
// half-open window [0, samples) that the spectrum analyses and that the
// statistics over whole periods take. {0, 0} with less than one period or no
// usable f1.
struct WholePeriods {
  long periods = 0;
  std::size_t samples = 0;
};
WholePeriods whole_periods_in(std::size_t count, double step, double f1);

// Samples [first, last) of a sorted time grid.
struct SampleRange {
  std::size_t first = 0, last = 0;
};

enum Edges { closed, half_open };

// The samples whose instants lie in [from, to] (closed) or [from, to)
// (half_open), a sample within `tolerance` of an edge counting as on it.
// Every tool that asks which samples a window holds asks this.
SampleRange samples_within(std::span<const double> time, double from, double to, double tolerance,
                           Edges edges = closed);

// Index of the sample nearest to time t in a sorted time grid; nothing when
// the grid is empty.
std::optional<std::size_t> nearest_sample(std::span<const double> time, double t);

}  // namespace analysis
