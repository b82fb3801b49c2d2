#pragma once

// The one-dimensional numerics the exact models share: a zero bracketed
// by a sign change, the top of a hump, and Gauss-Legendre's nodes.

#include <algorithm>
#include <cmath>

namespace sim::detail {

// Gauss-Legendre, 8 points on [-1, 1]: exact for polynomials to degree 15.
inline constexpr double gauss8_x[8] = {
    -0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
    0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
inline constexpr double gauss8_w[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                       0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                       0.2223810344533745, 0.1012285362903763};

// The zero of f in (lo, hi], f(lo) = flo > 0 >= f(hi) = fhi, to a few
// ulps, by the Illinois method: regula falsi that halves the value kept at
// a stale end.
template <class F>
double bracketed_zero(F f, double lo, double hi, double flo, double fhi) {
  int side = 0;
  for (int it = 0; it < 200 && std::nextafter(lo, hi) < hi; ++it) {
    double x = (flo * hi - fhi * lo) / (flo - fhi);
    if (!(x > lo && x < hi)) x = lo + (hi - lo) / 2;
    const double fx = f(x);
    if (fx <= 0) {
      hi = x;
      fhi = fx;
      if (side == -1) flo /= 2;
      side = -1;
    } else {
      lo = x;
      flo = fx;
      if (side == 1) fhi /= 2;
      side = 1;
    }
  }
  return hi;
}

// The largest value of f on [lo, hi], f having one hump there, by
// golden-section search, at most `iterations` steps or until the span is
// a few ulps.
template <class F>
double golden_max(F f, double lo, double hi, int iterations) {
  const double shrink = (std::sqrt(5.0) - 1) / 2;
  double x1 = hi - shrink * (hi - lo), x2 = lo + shrink * (hi - lo);
  double f1 = f(x1), f2 = f(x2);
  for (int it = 0; it < iterations && std::nextafter(lo, hi) < hi; ++it) {
    if (f1 < f2) {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + shrink * (hi - lo);
      f2 = f(x2);
    } else {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - shrink * (hi - lo);
      f1 = f(x1);
    }
  }
  return std::max(f1, f2);
}

}  // namespace sim::detail
