/*
 * Finds the shortest stretch of samples that holds whole periods, then extends waveforms by
 * copying that stretch over their remaining samples. Both public fills share one parallel routine,
 * which reads series samples only below m and writes only from m on, so its blocks don't depend on
 * each other.
 */
#include "sim/repeat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace sim {
bool whole_number(double x) {
  constexpr double tolerance = 8 * std::numeric_limits<double>::epsilon();
  return std::isfinite(x) && x >= 1 && std::fabs(x - std::round(x)) <= tolerance * x;
}

std::size_t repeat_length(std::initializer_list<double> periods, std::size_t most) {
  if (periods.size() == 0) return 0;
  const double first = *periods.begin();
  // The negated test also rejects NaN.
  if (!(first > 0) || !std::isfinite(first)) return 0;
  for (int k = 1; k <= 10; ++k) {
    const double span = k * first;
    if (!whole_number(span) || span > static_cast<double>(most)) continue;
    const double m = std::round(span);
    // A zero, negative or NaN period fails here through its quotient. Periods 2.5 and 5 give 5: k
    // = 1 is not whole, k = 2 holds two and one.
    if (std::all_of(periods.begin(), periods.end(),
                    [m](double p) { return whole_number(m / p); })) {
      return static_cast<std::size_t>(m);
    }
  }
  return 0;
}

namespace {

void repeat_on(Waveform* time, double step, std::initializer_list<Waveform*> series, std::size_t n,
               std::size_t m, const base::Control& control) {
  // Keeps n - m from wrapping and the remainder below from dividing by zero.
  if (m == 0 || m >= n) return;
  base::parallel_for(
      n - m,
      [&](std::size_t a, std::size_t b) {
        const std::size_t first = a + m, last = b + m;
        if (time) {
          for (std::size_t i = first; i < last; ++i) (*time)[i] = static_cast<double>(i) * step;
        }
        for (Waveform* s : series) {
          if (s->size() != n) continue;  // not computed on this run
          double* data = s->data();
          // Whole copies of the stretch, which stays in cache.
          for (std::size_t i = first, r = first % m; i < last; r = 0) {
            // With m = 5, a block from 12 to 20 copies 3 samples from 2, then 5 from 0.
            const std::size_t len = std::min(last - i, m - r);
            std::memcpy(data + i, data + r, len * sizeof(double));
            i += len;
          }
        }
      },
      control);
}

}  // namespace

void repeat(Waveform& time, double step, std::initializer_list<Waveform*> series, std::size_t m,
            const base::Control& control) {
  repeat_on(&time, step, series, time.size(), m, control);
}

void repeat(std::initializer_list<Waveform*> series, std::size_t m, const base::Control& control) {
  if (series.size() == 0) return;
  // The first series sets n; those of another length are skipped.
  repeat_on(nullptr, 0, series, (*series.begin())->size(), m, control);
}

}  // namespace sim
