#pragma once

// One period's integrals of a load's voltage and current, for the steady
// state's means, RMS values and powers, and of the supply current, for its
// harmonics: used by the phase-controlled trace and the chopper.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "sim/load.h"

namespace sim::detail {

constexpr double pi = std::numbers::pi;

// Sums of one period's integrals, for its means and RMS values.
struct Sums {
  double v = 0, v2 = 0, i = 0, i2 = 0, vi = 0;
  double is = 0, is2 = 0;  // the supply current, and its square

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

// The supply current's Fourier integrals c[h] = ∫ i e^(-jhωt) dt over a
// period, h = 1 .. SupplyCurrent::orders, summed piece by piece in closed
// form: between two switchings the current is a sinusoid of the supply's
// frequency, a constant and a decaying exponential.
class Fourier {
 public:
  using Complex = std::complex<double>;
  explicit Fourier(double w) : m_w(w) {}

  // Adds k sin(ωt + φ) + c + A exp(-(t - t0) / τ) over [a, b]; τ = 0: no
  // exponential.
  void add(double a, double b, double k, double phi, double c, double amp, double t0, double tau) {
    const double d = b - a;
    const Complex up = std::polar(1.0, phi), down = std::conj(up);
    const double r = tau > 0 ? 1 / tau : 0;  // 0 too when τ is beyond a double
    const double start = tau > 0 ? amp * std::exp(-(a - t0) * r) : 0;
    const double fade = std::exp(-d * r);
    for (int h = 1; h <= SupplyCurrent::orders; ++h) {
      // k / 2j (e^jφ ∫ e^(j(1-h)ωt) - e^-jφ ∫ e^(-j(1+h)ωt)), and c ∫ e^(-jhωt).
      Complex sum =
          over_j(k / 2 * (up * wave(1 - h, a, d) - down * wave(-1 - h, a, d))) + c * wave(-h, a, d);
      if (start != 0) {
        // A e^(-(a - t0)/τ) e^(-jhωa) (1 - e^(-sd)) / s, s = 1/τ + jhω.
        const double y = h * m_w * d, half = std::sin(y / 2);
        const Complex rest(-std::expm1(-d * r) + fade * 2 * half * half, fade * std::sin(y));
        sum += start * std::polar(1.0, -h * m_w * a) * rest / Complex(r, h * m_w);
      }
      m_c[h] += sum;
    }
  }

  // The series of a period T into out's a and b.
  void finish(SupplyCurrent& out, double period) const {
    for (int h = 1; h <= SupplyCurrent::orders; ++h) {
      out.a[h] = 2 * m_c[h].real() / period;
      out.b[h] = -2 * m_c[h].imag() / period;
    }
  }

 private:
  static Complex over_j(Complex z) { return {z.imag(), -z.real()}; }

  // ∫ e^(jmωt) dt over [a, a + d], e^(jx) - 1 taken without cancellation.
  Complex wave(int m, double a, double d) const {
    if (m == 0) return d;
    const double x = m * m_w, half = std::sin(x * d / 2);
    return over_j(std::polar(1.0, x * a) * Complex(-2 * half * half, std::sin(x * d))) / x;
  }

  double m_w;
  std::array<Complex, SupplyCurrent::orders + 1> m_c{};
};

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
