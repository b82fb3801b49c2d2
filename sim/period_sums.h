#pragma once

// One period's integrals of a load's voltage and current, for the steady
// state's means, RMS values and powers: used by the phase-controlled trace
// and the chopper.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/load.h"

namespace sim::detail {

constexpr double pi = std::numbers::pi;

// Sums of one period's integrals, for its means and RMS values.
struct Sums {
  double v = 0, v2 = 0, i = 0, i2 = 0, vi = 0;
  double is2 = 0, is_sin = 0, is_cos = 0;  // supply current: squared, and its fundamental

  // A point of weight wgt with load voltage vo and current i.
  void add(double vo, double i_, double wgt) {
    v += wgt * vo;
    v2 += wgt * vo * vo;
    i += wgt * i_;
    i2 += wgt * i_ * i_;
    vi += wgt * vo * i_;
  }
  // A span with no current, the load at e.
  void idle(double e, double span) {
    v += e * span;
    v2 += e * e * span;
  }
};

// Gauss-Legendre, 8 points: exact for polynomials up to degree 15, so on
// pieces a small part of a period or of τ long its error is far below a
// double's rounding.
constexpr double gl_x[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                            0.9602898564975363};
constexpr double gl_w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                            0.1012285362903763};

// Calls f(t, weight) at the nodes of [a, b], cut into pieces no longer than
// `coarse`, and no longer than τ / 2 within 40 τ of `t0`, where an
// exponential started at t0 still changes fast.
template <class F>
void integrate(double a, double b, double t0, double tau, double coarse, F f) {
  double x = a;
  while (x < b) {
    double h = coarse;
    if (tau > 0 && x - t0 < 40 * tau) h = std::min(coarse, tau / 2);
    // A τ below the spacing of doubles near x still moves on, by one step.
    const double y = std::min(b, std::max(x + h, std::nextafter(x, b)));
    const double mid = (x + y) / 2, half = (y - x) / 2;
    for (int k = 0; k < 4; ++k) {
      f(mid - half * gl_x[k], half * gl_w[k]);
      f(mid + half * gl_x[k], half * gl_w[k]);
    }
    x = y;
  }
}

inline void finish(SteadyState& out, const Sums& s, double period, const Load& load) {
  out.period = period;
  out.v_mean = s.v / period;
  out.v_rms = std::sqrt(std::max(0.0, s.v2 / period));
  out.i_mean = s.i / period;
  out.i_rms = std::sqrt(std::max(0.0, s.i2 / period));
  out.p_r = load.r * s.i2 / period;
  out.p_e = load.e * out.i_mean;
  out.p_load = s.vi / period;
}

}  // namespace sim::detail
