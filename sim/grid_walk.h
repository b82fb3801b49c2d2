#pragma once

#include <cstddef>

#include "sim/sine.h"

namespace sim {

// What a walk of the grid works out for each sample besides its time.
enum class Trig { sine, sine_cosine };

// Walks the samples [first, last) of the grid t_i = i h, as time_grid
// writes it, two at a time: each pair gets sin ωt and, with
// Trig::sine_cosine, cos ωt from one call of the two-lane routines, and an
// odd last sample a call of its own. pair(i, t0, t1, sines, cosines) sees
// samples i and i + 1, one(i, t, sine, cosine) a sample alone; the cosines
// are 0 with Trig::sine. Every walk of a grid goes through here, so the
// values two passes work out for a sample agree bit for bit, however the
// threads split the grid.
template <Trig trig, typename Pair, typename One>
void walk_grid(double h, double w, std::size_t first, std::size_t last, Pair pair, One one) {
  constexpr bool cosine = trig == Trig::sine_cosine;
  std::size_t i = first;
  for (; i + 1 < last; i += 2) {
    const double t0 = static_cast<double>(i) * h, t1 = static_cast<double>(i + 1) * h;
    const SinePair s = sin2(w * t0, w * t1);
    SinePair c{0, 0};
    if constexpr (cosine) c = cos2(w * t0, w * t1);
    pair(i, t0, t1, s, c);
  }
  if (i < last) {
    const double t = static_cast<double>(i) * h;
    double c = 0;
    if constexpr (cosine) c = cos2(w * t, 0).first;
    one(i, t, sin2(w * t, 0).first, c);
  }
}

// The same, each sample visited alone: visit(i, t, sine, cosine).
template <Trig trig, typename Visit>
void each_sample(double h, double w, std::size_t first, std::size_t last, Visit visit) {
  walk_grid<trig>(
      h, w, first, last,
      [&](std::size_t i, double t0, double t1, SinePair s, SinePair c) {
        visit(i, t0, s.first, c.first);
        visit(i + 1, t1, s.second, c.second);
      },
      visit);
}

}  // namespace sim
