#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>

#include "base/vector_state.h"

namespace analysis {

SeriesStats series_stats(std::span<const double> values, std::size_t first, std::size_t last) {
  SeriesStats s;
  last = std::min(last, values.size());
  if (first >= last) return s;
  base::clean_vector_state();
  double sum = 0, squares = 0;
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

WholePeriods whole_periods_in(std::size_t count, double step, double f1) {
  if (!(f1 > 0) || !std::isfinite(f1) || !(step > 0) || !std::isfinite(step)) return {};
  const double per_period = 1 / (f1 * step);
  // A hair of slack, so that a record of exactly p periods counts p.
  const double p = std::floor(static_cast<double>(count) / per_period * (1 + 1e-12));
  if (!(p >= 1)) return {};
  const auto samples = static_cast<std::size_t>(std::llround(p * per_period));
  return {static_cast<long>(p), std::min(samples, count)};
}

SampleRange samples_within(std::span<const double> time, double from, double to,
                           double tolerance, Edges edges) {
  const auto begin = time.begin(), end = time.end();
  const std::size_t first = std::lower_bound(begin, end, from - tolerance) - begin;
  const std::size_t last = edges == closed ? std::upper_bound(begin, end, to + tolerance) - begin
                                           : std::lower_bound(begin, end, to - tolerance) - begin;
  return {first, std::max(first, last)};
}

std::optional<std::size_t> nearest_sample(std::span<const double> time, double t) {
  if (time.empty()) return std::nullopt;
  const std::size_t i = std::lower_bound(time.begin(), time.end(), t) - time.begin();
  if (i == 0) return 0;
  if (i == time.size()) return time.size() - 1;
  return t - time[i - 1] <= time[i] - t ? i - 1 : i;
}

}  // namespace analysis
