/*
 * Reduces sampled waveforms to summary figures and turns times and frequencies into index ranges.
 * Both forms of series_stats() gather a sum, a sum of squares and the extremes in one pass, the
 * second in chunks that are merged afterwards. The window functions return half-open index ranges,
 * which fit the [first, last) that series_stats() takes. The searches by time need a grid sorted
 * in ascending order.
 */
#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "base/vector_state.h"

namespace analysis {

SeriesStats series_stats(std::span<const double> values, std::size_t first, std::size_t last) {
  SeriesStats s;
  last = std::min(last, values.size());
  if (first >= last) return s;
  base::clean_vector_state();
  double sum = 0, squares = 0;
  // Seeded from the first sample, not 0, so a waveform wholly below 0 keeps a negative maximum.
  s.min = s.max = values[first];
  for (std::size_t i = first; i < last; ++i) {
    const double v = values[i];
    sum += v;
    squares += v * v;
    s.min = std::min(s.min, v);
    s.max = std::max(s.max, v);
  }
  s.count = last - first;
  const double n = static_cast<double>(s.count);
  s.mean = sum / n;
  s.rms = std::sqrt(squares / n);
  return s;
}

SeriesStats series_stats(std::span<const double> values, std::size_t first, std::size_t last,
                         const base::Control& control) {
  last = std::min(last, values.size());
  if (first >= last) return {};
  struct Part {
    double sum = 0, squares = 0, min = 0, max = 0;
    std::size_t count = 0;
  };
  std::map<std::size_t, Part> parts;
  std::mutex m;
  // Chunk bounds count from `first`: with first = 1000, chunk [0, 500) reads samples 1000 to 1499.
  // Each chunk must hold at least one sample, as its first one seeds the extremes. The lock is
  // taken once per chunk, only to store the finished part.
  base::parallel_for(
      last - first,
      [&](std::size_t a, std::size_t b) {
        Part p;
        p.min = p.max = values[first + a];
        for (std::size_t i = first + a; i < first + b; ++i) {
          const double v = values[i];
          p.sum += v;
          p.squares += v * v;
          p.min = std::min(p.min, v);
          p.max = std::max(p.max, v);
        }
        p.count = b - a;
        std::lock_guard lock(m);
        parts.emplace(a, p);
      },
      control);
  SeriesStats s;
  double sum = 0, squares = 0;
  bool any = false;
  for (const auto& [at, p] : parts) {  // in order, so the sum does not depend on timing
    sum += p.sum;
    squares += p.squares;
    s.min = any ? std::min(s.min, p.min) : p.min;
    s.max = any ? std::max(s.max, p.max) : p.max;
    s.count += p.count;
    any = true;
  }
  const double n = static_cast<double>(s.count);
  s.mean = sum / n;
  s.rms = std::sqrt(squares / n);
  return s;
}

WholePeriods whole_periods_in(std::size_t count, double step, double f1) {
  // Written as !(x > 0) so that NaN is turned away too.
  if (!(f1 > 0) || !std::isfinite(f1) || !(step > 0) || !std::isfinite(step)) return {};
  const double per_period = 1 / (f1 * step);
  // A hair of slack, so that a record of exactly p periods counts p.
  const double p = std::floor(static_cast<double>(count) / per_period * (1 + 1e-12));
  if (!(p >= 1)) return {};
  // At 50 Hz and 10 us a period is 2000 samples, so 5000 samples hold 2 periods and the window is
  // 4000 samples.
  const auto samples = static_cast<std::size_t>(std::llround(p * per_period));
  return {static_cast<long>(p), std::min(samples, count)};
}

SampleRange samples_within(std::span<const double> time, double from, double to, double tolerance,
                           Edges edges) {
  const auto begin = time.begin(), end = time.end();
  const std::size_t first = std::lower_bound(begin, end, from - tolerance) - begin;
  // On the grid 0, 1, 2, 3 with a small tolerance, the window from 1 to 3 gives [1, 4) closed and
  // [1, 3) half-open. Half-open windows that meet at a time use the same search there, so they
  // neither share nor skip a sample.
  const std::size_t last = edges == closed ? std::upper_bound(begin, end, to + tolerance) - begin
                                           : std::lower_bound(begin, end, to - tolerance) - begin;
  return {first, std::max(first, last)};
}

std::optional<std::size_t> nearest_sample(std::span<const double> time, double t) {
  if (time.empty()) return std::nullopt;
  const std::size_t i = std::lower_bound(time.begin(), time.end(), t) - time.begin();
  if (i == 0) return 0;
  if (i == time.size()) return time.size() - 1;
  // A time midway between two samples goes to the earlier one.
  return t - time[i - 1] <= time[i] - t ? i - 1 : i;
}

}  // namespace analysis
