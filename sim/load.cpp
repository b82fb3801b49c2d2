#include "sim/load.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "sim/converter.h"
#include "sim/memory.h"
#include "sim/parse.h"
#include "sim/repeat.h"
#include "sim/simulate.h"
#include "sim/grid_walk.h"
#include "sim/sine.h"

namespace sim {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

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

void finish(SteadyState& out, const Sums& s, double period, const Load& load) {
  out.period = period;
  out.v_mean = s.v / period;
  out.v_rms = std::sqrt(std::max(0.0, s.v2 / period));
  out.i_mean = s.i / period;
  out.i_rms = std::sqrt(std::max(0.0, s.i2 / period));
  out.p_r = load.r * s.i2 / period;
  out.p_e = load.e * out.i_mean;
  out.p_load = s.vi / period;
}

// ---------------------------------------------------------------------------
// Phase-controlled converters.

// A stretch of time in which one closed form holds: from t0 until the next
// stretch's t0. dev < 0: no current flows. Otherwise device dev conducts and
// the current is forced(dev, t) + a exp(-(t - t0) / τ).
struct Stretch {
  double t0;
  int dev;
  double a;
};

struct Trace {
  std::vector<Stretch> stretches;
  std::vector<double> extinctions;
};

// Where a trace starts: the device conducting (-1: none) and its current.
struct Start {
  int dev = -1;
  double i = 0;
};

class Phase {
 public:
  // `control` stops every search below; it must outlive the Phase.
  Phase(SecondHalf second, double v, double f1, double a_deg, const Load& load,
        const base::Control& control = {})
      : m_control(control),
        m_load(load),
        m_vm(v * std::numbers::sqrt2),
        m_w(2 * pi * f1),
        m_period(1 / std::fabs(f1)),
        m_tau(load.l / load.r),
        m_topology(second == SecondHalf::inverted ? Topology::bridge
                   : second == SecondHalf::passed ? Topology::regulator
                                                  : Topology::half_wave) {
    const double x = std::fabs(m_w) * load.l;
    m_theta = std::atan2(x, load.r);
    m_kf = m_vm / std::hypot(load.r, x);
    m_alpha = std::max(0.0, a_deg) * pi / 180;
    // A negative frequency runs the supply angle outside every firing window,
    // and a firing angle past 180° is outside its half-period.
    if (f1 <= 0 || !(a_deg <= 180)) return;
    const double window = pi - m_alpha;
    m_dev.push_back({m_alpha, window, 1, 1});
    if (second == SecondHalf::inverted) m_dev.push_back({pi + m_alpha, window, -1, 1});
    if (second == SecondHalf::passed) m_dev.push_back({pi + m_alpha, window, 1, -1});
    for (Device& d : m_dev) d.ia = d.p;
  }

  struct SixPulse {};
  // The three-phase fully controlled bridge: v is the line-to-neutral RMS
  // voltage. Six thyristor pairs (a+b-, a+c-, b+c-, b+a-, c+a-, c+b-), each
  // seeing its line voltage √3 Vm sin(ωt + 30° − 60° k), fired 60° apart,
  // the first α after 30°: the natural commutation of phase a's upper
  // thyristor. The supply current of phase a is +i while its upper thyristor
  // conducts and −i while its lower one does.
  Phase(SixPulse, double v, double f1, double a_deg, const Load& load,
        const base::Control& control = {})
      : m_control(control),
        m_load(load),
        m_vm(v * std::numbers::sqrt2),
        m_w(2 * pi * f1),
        m_period(1 / std::fabs(f1)),
        m_tau(load.l / load.r),
        m_topology(Topology::six_pulse),
        m_phases(3) {
    const double x = std::fabs(m_w) * load.l;
    m_theta = std::atan2(x, load.r);
    m_kf = m_vm / std::hypot(load.r, x);
    m_alpha = std::max(0.0, a_deg) * pi / 180;
    if (f1 <= 0 || !(a_deg <= 180)) return;
    const double sixth = pi / 3;
    const double ia[6] = {1, 1, 0, -1, -1, 0};
    for (int k = 0; k < 6; ++k) {
      m_dev.push_back(
          {pi / 6 + m_alpha + k * sixth, sixth, 1, 1, std::sqrt(3.0), pi / 6 - k * sixth, ia[k]});
    }
  }

  double period() const { return m_period; }
  double tolerance() const { return 1e-9 * m_period; }
  bool fires_ever() const { return !m_dev.empty(); }

  double supply(double t) const { return m_vm * std::sin(m_w * t); }

  // The voltage device d puts across the load while it conducts.
  double voltage(int d, double t) const {
    const Device& dv = m_dev[d];
    return dv.p * (dv.g * (m_vm * std::sin(m_w * t + dv.shift)));
  }

  // The steady part of the current while device d conducts.
  double forced(int d, double t) const {
    const Device& dv = m_dev[d];
    return dv.p * (dv.g * m_kf) * std::sin(m_w * t + dv.shift - m_theta) - m_load.e / m_load.r;
  }

  double current(const Stretch& s, double t) const {
    if (s.dev < 0) return 0;
    double i = forced(s.dev, t);
    if (const double e = decay(s, t); e > 0) i += s.a * e;
    return i;
  }

  // The current as it flows: never against its device.
  double flowing(const Stretch& s, double t) const {
    if (s.dev < 0) return 0;
    const double q = m_dev[s.dev].q;
    return q * std::max(0.0, q * current(s, t));
  }

  double output(const Stretch& s, double v) const {
    return s.dev < 0 ? m_load.e : m_dev[s.dev].p * v;
  }

  // The stretches from t0 until t1, from `start`; firings at t0 count,
  // firings at t1 do not.
  Trace trace(double t0, double t1, Start start) const;

  struct Steady {
    Start start;  // the state at t = 0 (and at every multiple of the period)
    bool conducts = false, continuous = false;
    double extinction = nan;  // s, in the first period
  };
  Steady steady() const;

  SteadyState report(const Steady& steady) const;

  double w() const { return m_w; }
  double vm() const { return m_vm; }
  double kf() const { return m_kf; }
  double theta() const { return m_theta; }
  double tau() const { return m_tau; }
  double alpha() const { return m_alpha; }
  const Load& load() const { return m_load; }
  double p(int d) const { return m_dev[d].p; }
  double q(int d) const { return m_dev[d].q; }
  double gain(int d) const { return m_dev[d].g; }
  double shift(int d) const { return m_dev[d].shift; }
  double ia(int d) const { return m_dev[d].ia; }
  // The peak of the voltage a device puts across the load.
  double peak() const { return m_dev.empty() ? m_vm : m_dev[0].g * m_vm; }

 private:
  struct Device {
    double phase;      // supply angle of its firing, radians
    double window;     // how long after its firing it may still be turned on, radians
    double p;          // the load sees p v while it conducts
    double q;          // the sign of the current it carries
    double g = 1;      // its voltage is p g Vm sin(ωt + shift)
    double shift = 0;  // radians
    double ia = 0;     // the supply current of phase a is ia times the load's
  };

  double firing(int d, double k) const { return (m_dev[d].phase / (2 * pi) + k) * m_period; }

  // Whether device d, fired at t with no current flowing, turns on: its
  // voltage is above E, or on E and rising past it.
  bool fires(int d, double t) const {
    const Device& dv = m_dev[d];
    const double forward = dv.q * (voltage(d, t) - m_load.e);
    const double tie = 1e-9 * (std::fabs(dv.g * m_vm) + m_load.e);
    if (forward > tie) return true;
    if (forward < -tie) return false;
    return dv.q * dv.p * (dv.g * m_vm) * std::cos(m_w * t + dv.shift) > 0;
  }

  // The exponential's factor at t; 0 once it has died out (so that a τ
  // whose square underflows gives no 0 × ∞ below).
  double decay(const Stretch& s, double t) const {
    return m_tau > 0 ? std::exp(-(t - s.t0) / m_tau) : 0;
  }

  double slope(const Stretch& s, double t) const {
    const Device& dv = m_dev[s.dev];
    double d = dv.p * (dv.g * m_kf) * m_w * std::cos(m_w * t + dv.shift - m_theta);
    if (const double e = decay(s, t); e > 0) d -= s.a * e / m_tau;
    return d;
  }

  // A bound on |d²i/dt²| from t on: the exponential only decays.
  double curvature(const Stretch& s, double t) const {
    double m = std::fabs(m_dev[s.dev].g * m_kf) * m_w * m_w;
    if (const double e = decay(s, t); e > 0) m += std::fabs(s.a) * e / m_tau / m_tau;
    return m;
  }

  bool first_zero(const Stretch& s, double a, double b, double* root) const;

  base::Control m_control;
  Load m_load;
  double m_vm, m_w, m_period, m_tau, m_theta = 0, m_kf = 0, m_alpha = 0;
  // The circuit, as the converter's description gives it (its second half
  // or the six-pulse bridge): the steady state's shortcuts depend on it.
  enum class Topology { half_wave, bridge, regulator, six_pulse };
  Topology m_topology;
  int m_phases = 1;  // of the supply: its power is this many times one phase's
  std::vector<Device> m_dev;
};

// The first instant in (a, b] at which the current of stretch s reaches 0.
// The interval is scanned in steps over which the current, a sinusoid plus a
// decaying exponential, cannot dip to 0 and come back unseen: between two
// points where it is positive, it stays above the lower of the two less
// M h² / 8, M bounding its curvature. A sign change is then refined to
// within a few ulps by the Illinois method.
bool Phase::first_zero(const Stretch& s, double a, double b, double* root) const {
  if (!(b > a)) return false;
  const double q = m_dev[s.dev].q;
  auto g = [&](double t) { return q * current(s, t); };
  double ga = g(a);
  if (ga <= 0) {
    // Starting from 0: the device was fired, so its current grows. Within a
    // step u of a, g(a + u) >= d u + c u² / 2 - M3 u³ / 6, and the step is
    // taken where that bound is surely positive. The computed slope and value
    // are differences of nearly equal terms, rounding noise of either sign at
    // a tie (the forward voltage exactly 0 and rising), so d and c come from
    // the circuit instead: with i = 0, L di/dt = p v - E and
    // L d²i/dt² = p dv/dt - R di/dt.
    double u = 0;
    if (m_tau > 0) {
      const Device& dv = m_dev[s.dev];
      const double l = m_load.l, r = m_load.r, p = dv.p;
      const double d = q * (voltage(s.dev, a) - m_load.e) / l;
      const double c = (q * p * (dv.g * m_vm) * m_w * std::cos(m_w * a + dv.shift) - r * d) / l;
      const double m2 = curvature(s, a);
      const double m3 = (std::fabs(dv.g * m_vm) * m_w * m_w + r * m2) / l;
      if (d > 0) u = d / m2;
      if (c > 0) u = std::max(u, 1.5 * c / m3);
    } else {
      // No inductance: the current is the forced one, free of cancellation.
      const double d = q * slope(s, a);
      if (d > 0) u = d / curvature(s, a);
    }
    // With τ below the spacing of doubles at a, u is too: the next double on
    // is as close as time can tell.
    const double next = std::min(b, std::max(a + u, std::nextafter(a, b)));
    const double gn = g(next);
    if (!(u > 0) || gn <= 0) {
      *root = a;
      return true;
    }
    a = next;
    ga = gn;
  }
  const double longest = m_period / 36;
  const double shortest = 1e-12 * m_period;
  double h = longest;
  // A period takes a few hundred steps; a current that needs this many is
  // one the doubles cannot resolve, whatever the values that gave it.
  constexpr int most_steps = 1 << 20;
  for (int steps = 1; a < b; ++steps) {
    if (steps % 4096 == 0) m_control.check();
    if (steps > most_steps) {
      // With L, its time constant against the period is the extreme value;
      // without, the supply's period is.
      if (m_load.l > 0) {
        throw EntryFault(
            "\"Inductance L in mH\": the load current could not be followed to its zero: its "
            "values against R are beyond what can be computed",
            "lload");
      }
      throw EntryFault(
          "\"Supply Frequency in Hz\": the load current could not be followed to its zero "
          "over a period this short",
          "freq");
    }
    const double c = std::min(b, a + h);
    const double gc = g(c);
    if (gc <= 0) {
      // Illinois: regula falsi that halves the value kept at a stale end.
      double lo = a, hi = c, flo = ga, fhi = gc;
      int side = 0;
      for (int it = 0; it < 200 && std::nextafter(lo, hi) < hi; ++it) {
        double x = (flo * hi - fhi * lo) / (flo - fhi);
        if (!(x > lo && x < hi)) x = lo + (hi - lo) / 2;
        const double fx = g(x);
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
      *root = hi;
      return true;
    }
    const double span = c - a;
    if (std::min(ga, gc) > curvature(s, a) * span * span / 8 || span <= shortest) {
      a = c;
      ga = gc;
      h = std::min(longest, 2 * h);
    } else {
      h = span / 2;
    }
  }
  return false;
}

Trace Phase::trace(double t0, double t1, Start start) const {
  Trace out;
  out.stretches.push_back({t0, start.dev, start.dev < 0 ? 0 : start.i - forced(start.dev, t0)});
  if (m_dev.empty()) return out;
  const double tol = tolerance();
  std::vector<double> next(m_dev.size());
  for (std::size_t d = 0; d < m_dev.size(); ++d) {
    next[d] = std::ceil((t0 - tol) / m_period - m_dev[d].phase / (2 * pi));
  }
  // A current that starts from 0 at a device's firing repeats itself every
  // period: how long it lasts is worked out once.
  std::vector<double> lasts(m_dev.size(), nan);
  int from_rest = -1;  // the device whose stretch started so, if it did
  int armed = -1;      // fired while its antiparallel partner conducts
  double armed_until = 0;
  double t = t0;
  for (std::size_t steps = 1;; ++steps) {
    if (steps % 4096 == 0) m_control.check();
    int dn = -1;
    double tn = t1;
    for (std::size_t d = 0; d < m_dev.size(); ++d) {
      const double tf = firing(static_cast<int>(d), next[d]);
      if (tf < tn) {
        tn = tf;
        dn = static_cast<int>(d);
      }
    }
    const Stretch s = out.stretches.back();
    if (s.dev >= 0) {
      double tx = 0;
      bool dies = false;
      if (from_rest >= 0 && !std::isnan(lasts[from_rest])) {
        tx = s.t0 + lasts[from_rest];
        dies = tx <= tn;
      } else {
        dies = first_zero(s, t, tn, &tx);
        // A current that died at once says nothing of the next firing's.
        if (dies && from_rest >= 0 && tx > s.t0) lasts[from_rest] = tx - s.t0;
      }
      if (dies) {
        out.extinctions.push_back(tx);
        out.stretches.push_back({tx, -1, 0});
        t = tx;
        from_rest = -1;
        if (armed >= 0 && tx <= armed_until && fires(armed, tx)) {
          out.stretches.push_back({tx, armed, -forced(armed, tx)});
        }
        armed = -1;
        continue;
      }
    }
    t = tn;
    if (dn < 0) break;
    next[dn] += 1;
    if (s.dev < 0) {
      if (fires(dn, t)) {
        out.stretches.push_back({t, dn, -forced(dn, t)});
        from_rest = dn;
      }
    } else if (s.dev != dn) {
      if (m_dev[dn].q == m_dev[s.dev].q) {
        // The incoming pair takes the current over at once.
        out.stretches.push_back({t, dn, current(s, t) - forced(dn, t)});
        from_rest = -1;
      } else {
        armed = dn;
        armed_until = t + m_dev[dn].window / m_w;
      }
    }
  }
  return out;
}

// The state of a trace at time t.
Start state_at(const Phase& ph, const Trace& tr, double t) {
  const auto& s = tr.stretches;
  auto it = std::upper_bound(s.begin(), s.end(), t,
                             [](double x, const Stretch& st) { return x < st.t0; });
  const Stretch& st = it == s.begin() ? s.front() : *(it - 1);
  if (st.dev < 0) return {};
  return {st.dev, ph.current(st, t)};
}

Phase::Steady Phase::steady() const {
  Steady out;
  if (m_dev.empty()) return out;
  // From rest at the first firing: if the current has died before the next
  // one, every period repeats this one, and this is the steady state.
  // The trace stops a hair short of the next firing, which a rounding error
  // could otherwise bring inside it.
  const double ta = firing(0, 0);
  const Trace rest = trace(ta, ta + m_period - tolerance(), {});
  bool conducts = false;
  for (const Stretch& s : rest.stretches) conducts = conducts || s.dev >= 0;
  if (!conducts) return out;
  out.conducts = true;
  if (rest.stretches.back().dev < 0) {
    out.start = state_at(*this, rest, m_period);
    out.extinction = rest.extinctions.front();
    return out;
  }
  out.continuous = true;
  // 1 - ε, exact however long τ is against the period (ε rounds to 1 first).
  const double one_less_eps = m_tau > 0 ? -std::expm1(-m_period / (2 * m_tau)) : 1;
  if (m_topology == Topology::bridge) {
    // The bridge: pair 1 conducts from α to π + α and hands over with the
    // current it started with, I0 = i(α) = i(π + α). With i(t) = forced +
    // A exp(-(t - tα) / τ) that gives A = -2 kf sin(α - θ) / (1 - ε), ε the
    // exponential's decay over half a period. At t = 0 pair 2 conducts, with
    // pair 1's current at π.
    const double s = std::sin(m_alpha - m_theta);
    const double a = -2 * m_kf * s / one_less_eps;
    const double t_pi = pi / m_w;
    const double i0 =
        m_kf * std::sin(pi - m_theta) - m_load.e / m_load.r + a * std::exp(-(t_pi - ta) / m_tau);
    out.start = {1, i0};
    return out;
  }
  if (m_topology == Topology::six_pulse) {
    // The six-pulse bridge: each pair conducts for a sixth of the period
    // and hands over the current it started with. Pair 0, fired at tα with
    // i = F0 + A exp(-(t - tα) / τ), gives A = (F0(tα + T/6) - F0(tα)) /
    // (1 - ε), ε the decay over T/6; every pair's current has the same shape
    // a sixth of a period later. At t = 0 the last pair fired conducts.
    const double h = m_period / 6;
    const double eps6 = m_tau > 0 ? std::exp(-h / m_tau) : 0;
    const double a = (forced(0, ta + h) - forced(0, ta)) / (1 - eps6);
    int last = 0;
    double fired = -m_period;
    for (int d = 0; d < 6; ++d) {
      double tf = firing(d, 0);
      while (tf > tolerance()) tf -= m_period;
      if (tf > fired) {
        fired = tf;
        last = d;
      }
    }
    out.start = {last, forced(last, 0) + (m_tau > 0 ? a * std::exp(fired / m_tau) : 0)};
    return out;
  }
  if (m_topology == Topology::regulator && m_load.e == 0) {
    // The regulator fired before the current's natural zero (α <= θ): each
    // thyristor takes over as its partner's current dies, and the current is
    // the full sinusoid kf sin(ωt - θ).
    out.start = {1, m_kf * std::sin(-m_theta)};
    return out;
  }
  // Otherwise, period after period from rest until nothing changes.
  Start s;
  const double scale = std::fabs(m_kf) + m_load.e / m_load.r;
  for (int k = 0; k < 100000; ++k) {
    m_control.check();
    const double end = m_period - tolerance();
    const Start n = state_at(*this, trace(0, end, s), end);
    const bool same = n.dev == s.dev && std::fabs(n.i - s.i) <= 1e-13 * scale;
    s = n;
    if (same) break;
  }
  out.start = s;
  return out;
}

SteadyState Phase::report(const Steady& steady) const {
  SteadyState out;
  const Load& ld = m_load;
  if (ld.e > 0) {
    if (ld.e >= peak()) {
      out.emf_blocks = true;
    } else {
      // The firing angle at which the conducting voltage is E: its own angle
      // at α = 0 is where it starts (0 for one phase, 60° for the bridge's
      // line voltages).
      const double offset = m_dev.empty() ? 0 : m_dev[0].phase - m_alpha + m_dev[0].shift;
      out.alpha_min = (std::asin(ld.e / peak()) - offset) * 180 / pi;
      out.alpha_max = 180 - out.alpha_min - 2 * offset * 180 / pi;
    }
  }
  out.conducts = steady.conducts;
  out.continuous = steady.continuous;
  if (steady.conducts && !steady.continuous) {
    const double beta = steady.extinction * m_w * 180 / pi;
    out.conduction = beta - m_dev[0].phase * 180 / pi;
    // β from where α is measured: the supply's zero for one phase, the
    // natural commutation (30° on) for the bridge.
    out.extinction = beta - (m_dev[0].phase - m_alpha) * 180 / pi;
  }
  const double T = m_period;
  const Trace tr = trace(0, T, steady.start);
  Sums sum;
  const auto& st = tr.stretches;
  for (std::size_t j = 0; j < st.size(); ++j) {
    const double a = std::max(0.0, st[j].t0);
    const double b = j + 1 < st.size() ? std::min(T, st[j + 1].t0) : T;
    if (!(b > a)) continue;
    const Stretch s = st[j];
    if (s.dev < 0) {
      sum.idle(ld.e, b - a);
      continue;
    }
    const Device& dv = m_dev[s.dev];
    const double p = dv.p;
    const bool plain = dv.g == 1 && dv.shift == 0;
    integrate(a, b, s.t0, m_tau, T / 72, [&](double t, double wgt) {
      const double sn = std::sin(m_w * t);
      const double vo = plain ? p * m_vm * sn : voltage(s.dev, t);
      const double i = flowing(s, t);
      const double is = dv.ia * i;
      sum.add(vo, i, wgt);
      sum.is2 += wgt * is * is;
      sum.is_sin += wgt * is * sn;
      sum.is_cos += wgt * is * std::cos(m_w * t);
    });
  }
  finish(out, sum, T, ld);
  out.supply_i_rms = std::sqrt(sum.is2 / T);
  const double v_rms = std::fabs(m_vm) / std::numbers::sqrt2;
  if (out.supply_i_rms > 0 && v_rms > 0) {
    out.power_factor = out.p_load / (m_phases * v_rms * out.supply_i_rms);
    const double fundamental = std::hypot(sum.is_sin, sum.is_cos);
    out.displacement_factor = fundamental > 0 ? sum.is_sin / fundamental : 0;
  }
  return out;
}

// Stretch records per period at most: a firing, an extinction and a held
// firing for each of two devices, and a spare.
constexpr double stretches_per_period = 7;

// ---------------------------------------------------------------------------
// The chopper.

class Chopper {
 public:
  Chopper(double v, double f2, double d, const Load& load)
      : m_load(load),
        m_v(v),
        m_period(1 / f2),
        m_d(std::clamp(d, 0.0, 1.0)),
        m_tau(load.l / load.r) {
    m_i1 = (v - load.e) / load.r;
    m_ie = load.e / load.r;
    m_flows = v > load.e && m_d > 0;
    if (!m_flows || m_tau == 0) {
      m_continuous = m_flows && m_d == 1;
      return;
    }
    m_a_on = std::exp(-m_d * m_period / m_tau);
    const double a_off = std::exp(-(1 - m_d) * m_period / m_tau);
    // From rest, the current at switch-off, and whether it dies before the
    // next switch-on.
    // (1 - e^-x with expm1 and ln(1 + x) with log1p: exact however long τ
    // is against the period.)
    const double y0 = m_i1 * -std::expm1(-m_d * m_period / m_tau);
    if (load.e > 0) {
      const double dies = m_tau * std::log1p(y0 / m_ie);
      if (dies < (1 - m_d) * m_period) {
        m_dies_after = dies;
        return;
      }
    }
    // Otherwise the period maps the current at switch-on x to a x + b, with
    // a = exp(-T / τ): its fixed point is the steady state's.
    m_continuous = true;
    const double b = y0 * a_off + m_ie * std::expm1(-(1 - m_d) * m_period / m_tau);
    m_istar = b / -std::expm1(-m_period / m_tau);
  }

  bool flows() const { return m_flows; }
  bool continuous() const { return m_continuous; }
  double period() const { return m_period; }
  double duty() const { return m_d; }
  double tau() const { return m_tau; }

  // The current at the start of switching period k (k = 0 at t = 0).
  double at_switch_on(double k, bool steady) const {
    if (!m_continuous || m_tau == 0) return m_continuous ? m_i1 : 0;
    if (steady) return m_istar;
    return m_istar * -std::expm1(-k * m_period / m_tau);
  }
  double at_switch_off(double x) const {
    if (m_tau == 0) return m_i1;
    return m_i1 + (x - m_i1) * m_a_on;
  }

  // Load voltage and current u seconds into a period that started with x:
  // `decay` is exp(-u / τ) for u since switch-on (on) or switch-off (off).
  std::pair<double, double> sample(bool on, double x, double decay) const {
    if (!m_flows) return {m_load.e, 0};
    if (m_tau == 0) return on ? std::pair(m_v, m_i1) : std::pair(m_load.e, 0.0);
    if (on) return {m_v, m_i1 + (x - m_i1) * decay};
    const double i = -m_ie + (at_switch_off(x) + m_ie) * decay;
    return i > 0 ? std::pair(0.0, i) : std::pair(m_load.e, 0.0);
  }

  // Seconds after switch-off at which the current dies; infinite when it
  // does not.
  double dies_after() const { return m_dies_after; }

  SteadyState report() const;

 private:
  Load m_load;
  double m_v, m_period, m_d, m_tau;
  double m_i1 = 0, m_ie = 0, m_a_on = 0, m_istar = 0;
  bool m_flows = false, m_continuous = false;
  double m_dies_after = std::numeric_limits<double>::infinity();
};

SteadyState Chopper::report() const {
  SteadyState out;
  out.conducts = m_flows;
  out.continuous = m_continuous;
  const double T = m_period, ton = m_d * T;
  const double x = at_switch_on(0, true);
  if (m_flows) {
    out.i_min = m_continuous ? x : 0;
    out.i_max = at_switch_off(x);
    if (!m_continuous) {
      out.extinction = ton + (m_tau == 0 ? 0 : m_dies_after);
      out.conduction = out.extinction;
    }
  }
  Sums sum;
  integrate(0, ton, 0, m_tau, T / 72, [&](double u, double wgt) {
    const auto [vo, i] = sample(true, x, m_tau > 0 ? std::exp(-u / m_tau) : 0);
    sum.add(vo, i, wgt);
  });
  const double end = std::min(T, ton + (m_tau == 0 ? 0 : m_dies_after));
  integrate(ton, end, ton, m_tau, T / 72, [&](double u, double wgt) {
    const auto [vo, i] = sample(false, x, m_tau > 0 ? std::exp(-(u - ton) / m_tau) : 0);
    sum.add(vo, i, wgt);
  });
  if (T > end) sum.idle(m_load.e, T - end);
  finish(out, sum, T, m_load);
  return out;
}

// Refuses a supply the 10 µs grid cannot follow: one of no period, or one
// that leaves fewer than two samples to each of its `pulses` pulses a
// period. `what` is what cannot be followed, `each` what a pulse is called.
void check_supply(double f1, double pulses, const std::string& what, const char* each) {
  if (f1 == 0) {
    throw ZeroFrequency("the supply frequency is 0 Hz, so the supply has no period");
  }
  if (std::fabs(f1) * phase_control_step >= 0.5 / pulses) {
    throw ZeroFrequency(what + " cannot be followed at a supply frequency of " + number(f1) +
                        " Hz: the 10 \u00b5s grid leaves fewer than two samples per " + each);
  }
}

// The memory of a trace of `per_period` stretches a period over tt seconds,
// in waveforms of n samples.
std::size_t trace_series(double tt, double f1, double per_period, std::size_t n) {
  const double periods = std::max(0.0, tt) * std::fabs(f1) + 2;
  const double bytes = periods * per_period * sizeof(Stretch);
  return static_cast<std::size_t>(std::ceil(bytes / (std::max<double>(1, n) * sizeof(double))));
}

// The current's extinctions up to the last sample, kept for the figure's
// marks where they are few enough to draw; the trace runs on to the period
// after the last sample, and what it found there is not on the grid.
void keep_marks(LoadResult& result, const std::vector<double>& extinctions, double last_t) {
  const auto shown = std::upper_bound(extinctions.begin(), extinctions.end(), last_t);
  if (static_cast<std::size_t>(shown - extinctions.begin()) <= LoadResult::max_marks) {
    result.extinctions.assign(extinctions.begin(), shown);
  }
}

// Walks the samples [first, last) of the grid of a trace made by ph:
// put(i, stretch, sin ωt, cos ωt, decay), with decay the factor
// e^(−(t − t0) / τ) of the stretch's exponential (0 where no current flows,
// or without inductance).
template <typename Put>
void walk_trace(const Phase& ph, const std::vector<Stretch>& stretches, std::size_t first,
                std::size_t last, Put put) {
  constexpr double h = phase_control_step;
  const double tau = ph.tau(), tol = ph.tolerance();
  // The stretch of the first sample; later samples move on from it.
  auto it = std::upper_bound(stretches.begin(), stretches.end(),
                             static_cast<double>(first) * h + tol,
                             [](double x, const Stretch& st) { return x < st.t0; });
  std::size_t j =
      it == stretches.begin() ? 0 : static_cast<std::size_t>(it - stretches.begin()) - 1;
  auto stretch_of = [&](double t) {
    while (j + 1 < stretches.size() && stretches[j + 1].t0 <= t + tol) ++j;
    return stretches[j];
  };
  auto exponent = [&](const Stretch& st, double t) {
    return st.dev >= 0 ? -(t - st.t0) / tau : -std::numeric_limits<double>::infinity();
  };
  walk_grid<Trig::sine_cosine>(
      h, ph.w(), first, last,
      [&](std::size_t i, double t0, double t1, SinePair sn, SinePair cs) {
        const Stretch s0 = stretch_of(t0);
        const Stretch s1 = stretch_of(t1);
        // No inductance, no exponential: its factor is 0.
        const SinePair ex = tau > 0 ? exp2(exponent(s0, t0), exponent(s1, t1)) : SinePair{0, 0};
        put(i, s0, sn.first, cs.first, ex.first);
        put(i + 1, s1, sn.second, cs.second, ex.second);
      },
      [&](std::size_t i, double t, double sn, double cs) {
        const Stretch s0 = stretch_of(t);
        put(i, s0, sn, cs, tau > 0 ? exp2(exponent(s0, t), 0).first : 0.0);
      });
}

}  // namespace

std::shared_ptr<const LoadResult> steady_of(int s, const Settings& in) {
  const ConverterSpec* c = converter(s);
  return c ? steady_of(*c, in) : nullptr;
}

std::shared_ptr<const LoadResult> steady_of(const ConverterSpec& c, const Settings& in) {
  if (!c.steady) return nullptr;
  // No period to be steady over.
  if (c.dc_supply ? !(in.f2 > 0) : in.f1 == 0) return nullptr;
  auto out = std::make_shared<LoadResult>();
  out->load = load_of(in);
  out->steady = c.steady(in, out->load);
  // Values beyond what a double holds say nothing.
  const SteadyState& st = out->steady;
  for (double x : {st.v_rms, st.i_rms, st.p_load, st.power_factor}) {
    if (!std::isfinite(x)) return nullptr;
  }
  return out;
}

SteadyState phase_steady_state(SecondHalf second, double v, double f1, double a, const Load& load,
                               const base::Control& control) {
  const Phase ph(second, v, f1, a, load, control);
  return ph.report(ph.steady());
}

SteadyState chopper_steady_state(double v, double f2, double d, const Load& load) {
  return Chopper(v, f2, d, load).report();
}

Waveforms phase_control_load(SecondHalf second, double v, double f1, double a, double tt,
                             const Load& load, bool steady_start, const base::Control& control) {
  const std::size_t n = grid_size(tt, phase_control_step);
  check_supply(f1, 1, "the load current", "period");
  // The bridge's supply current (±i by the conducting pair) is a series of
  // its own; the others' is the load current itself.
  const bool bridge = second == SecondHalf::inverted;
  check_memory(n, (bridge ? 6 : 5) + trace_series(tt, f1, stretches_per_period, n));
  control.expect(2 * std::uint64_t{n});
  Waveform time = time_grid(tt, phase_control_step, control);

  const Phase ph(second, v, f1, a, load, control);
  const Phase::Steady steady = ph.steady();
  auto result = std::make_shared<LoadResult>();
  result->load = load;
  result->steady_start = steady_start;
  result->steady = ph.report(steady);
  const double end = n == 0 ? 0 : time[n - 1] + ph.period();
  Trace tr = ph.trace(0, end, steady_start ? steady.start : Start{});
  keep_marks(*result, tr.extinctions, n == 0 ? -1.0 : time[n - 1]);

  const double p = 2 / f1;
  const double peak = v * std::numbers::sqrt2;
  const double kf = ph.kf(), ct = std::cos(ph.theta()), st = std::sin(ph.theta());
  const double ie = load.e / load.r;
  const std::vector<Stretch>& stretches = tr.stretches;

  Waveform angle(n), input(n), output(n), current(n), supply(bridge ? n : 0);
  base::parallel_for(
      n,
      [&](std::size_t first, std::size_t last) {
        const Ramp angle_of(p, 360);
        walk_trace(ph, stretches, first, last,
                   [&](std::size_t i, const Stretch& s, double sine, double cosine, double decay) {
                     const double x = peak * sine;
                     angle[i] = angle_of(time[i]);
                     input[i] = x;
                     if (s.dev < 0) {
                       output[i] = load.e;
                       current[i] = 0;
                       if (bridge) supply[i] = 0;
                       return;
                     }
                     const double pd = ph.p(s.dev), q = ph.q(s.dev);
                     output[i] = pd * x;
                     const double c = pd * kf * (sine * ct - cosine * st) - ie + s.a * decay;
                     current[i] = q * std::max(0.0, q * c);
                     // The pair that gives the load −v draws −i from the supply.
                     if (bridge) supply[i] = pd * current[i];
                   });
      },
      control);

  Waveforms out{share(std::move(time)),
                {share(std::move(angle)), share(std::move(input)), share(std::move(output)),
                 share(std::move(current))},
                {}};
  if (bridge) out.amplitudes.push_back(share(std::move(supply)));
  out.load = std::move(result);
  return out;
}

SteadyState bridge_steady_state(double v, double f1, double a, const Load& load,
                                const base::Control& control) {
  const Phase ph(Phase::SixPulse{}, v, f1, a, load, control);
  return ph.report(ph.steady());
}

Waveforms three_phase_bridge(double v, double f1, double a, double tt, const Load& load,
                             bool with_current, bool steady_start, const base::Control& control) {
  const std::size_t n = grid_size(tt, phase_control_step);
  check_supply(f1, 6, "the bridge", "pulse");
  // A firing and an extinction for each pair per period, and a spare.
  check_memory(n, (with_current ? 8 : 6) + trace_series(tt, f1, 13, n));
  control.expect(std::uint64_t{n});
  constexpr double h = phase_control_step;
  // A resistor has no transient, nor has a run from the steady state: then
  // every series repeats each supply period.
  const std::size_t m =
      steady_start || !with_current ? repeat_length({1 / (std::fabs(f1) * h)}, n) : 0;
  const std::size_t computed = computed_samples(n, m);
  Waveform time(n);
  for (std::size_t i = 0; i < computed; ++i) time[i] = static_cast<double>(i) * h;  // as time_grid

  const Phase ph(Phase::SixPulse{}, v, f1, a, load, control);
  const Phase::Steady steady = ph.steady();
  std::shared_ptr<LoadResult> result;
  if (with_current) {
    result = std::make_shared<LoadResult>();
    result->load = load;
    result->steady_start = steady_start;
    result->steady = ph.report(steady);
  }
  const double last_t = n == 0 ? -1.0 : static_cast<double>(n - 1) * h;  // as time_grid
  const double end = n == 0 ? 0 : last_t + ph.period();
  // A resistor has no transient: its waveforms are periodic from the start.
  Trace tr = ph.trace(0, end, steady_start || !with_current ? steady.start : Start{});
  if (result) keep_marks(*result, tr.extinctions, last_t);

  const double p = 2 / f1;
  const double vm = v * std::numbers::sqrt2;
  const double ie = load.e / load.r;
  // sin(ωt ∓ 120°) from sin ωt and cos ωt.
  const double c120 = -0.5, s120 = std::sqrt(3.0) / 2;
  // Each pair's voltage and forced current as sin ωt and cos ωt times
  // constants: g Vm sin(ωt + φ) and g kf sin(ωt + φ − θ) − E/R.
  struct Pair {
    double vs, vc, is, ic, ia;
  };
  std::vector<Pair> pairs;
  for (int d = 0; ph.fires_ever() && d < 6; ++d) {
    const double g = ph.gain(d), phi = ph.shift(d), th = ph.theta();
    pairs.push_back({g * vm * std::cos(phi), g * vm * std::sin(phi),
                     g * ph.kf() * std::cos(phi - th), g * ph.kf() * std::sin(phi - th), ph.ia(d)});
  }
  const std::vector<Stretch>& stretches = tr.stretches;

  Waveform angle(n), va(n), vb(n), vc(n), output(n);
  Waveform current(with_current ? n : 0), supply_a(with_current ? n : 0);
  base::parallel_for(
      computed,
      [&](std::size_t first, std::size_t last) {
        const Ramp angle_of(p, 360);
        walk_trace(ph, stretches, first, last,
                   [&](std::size_t i, const Stretch& st, double sn, double cs, double decay) {
                     angle[i] = angle_of(time[i]);
                     va[i] = vm * sn;
                     vb[i] = vm * (sn * c120 - cs * s120);
                     vc[i] = vm * (sn * c120 + cs * s120);
                     double flowing = 0, ia = 0;
                     if (st.dev < 0) {
                       output[i] = load.e;
                     } else {
                       const Pair& pr = pairs[static_cast<std::size_t>(st.dev)];
                       output[i] = pr.vs * sn + pr.vc * cs;
                       flowing = std::max(0.0, pr.is * sn + pr.ic * cs - ie + st.a * decay);
                       ia = pr.ia;
                     }
                     if (with_current) {
                       current[i] = flowing;
                       supply_a[i] = ia * flowing;
                     }
                   });
      },
      control);
  repeat(time, h, {&angle, &va, &vb, &vc, &output, &current, &supply_a}, m, control);

  Waveforms out{share(std::move(time)),
                {share(std::move(angle)), share(std::move(va)), share(std::move(vb)),
                 share(std::move(vc)), share(std::move(output))},
                {},
                m};
  if (with_current) {
    out.amplitudes.push_back(share(std::move(current)));
    out.amplitudes.push_back(share(std::move(supply_a)));
  }
  out.load = std::move(result);
  return out;
}

Waveforms chopper_load(double v, double f2, double d, double tt, const Load& load,
                       bool steady_start, const base::Control& control) {
  const std::size_t n = grid_size(tt, dc_chopper_step);
  check_memory(n, 7);
  if (f2 == 0) {
    throw ZeroFrequency("the switching frequency is 0 Hz, so the carrier has no period");
  }
  if (f2 < 0) {
    throw ZeroFrequency("the switching frequency " + number(f2) +
                        " Hz is negative, so the load current has no switching period to "
                        "follow");
  }
  control.expect(2 * std::uint64_t{n});
  Waveform time = time_grid(tt, dc_chopper_step, control);
  const Chopper ch(v, f2, d, load);
  auto result = std::make_shared<LoadResult>();
  result->load = load;
  result->steady_start = steady_start;
  result->steady = ch.report();
  const double T = ch.period(), tau = ch.tau();
  if (ch.flows() && !ch.continuous() && n > 0) {
    const double after = ch.duty() * T + (tau == 0 ? 0 : ch.dies_after());
    const double last = time[n - 1];
    const double count = std::floor(last / T) + 1;
    if (count <= static_cast<double>(LoadResult::max_marks)) {
      for (double k = 0; k < count; ++k) {
        const double t = k * T + after;
        if (t <= last) result->extinctions.push_back(t);
      }
    }
  }

  const Ramp carrier_of(2 / f2, 1);
  Waveform carrier(n), duty(n), gate(n), output(n), current(n), supply(n);
  const double rate = tau > 0 ? 1 / tau : 0;
  const double step_decay = tau > 0 ? std::exp(-dc_chopper_step * rate) : 0;
  base::parallel_for(
      n,
      [&](std::size_t first, std::size_t last) {
        // A copy of its own, which the stores into the waveforms cannot alias.
        const Chopper ch_local = ch;
        const double d_on = ch.duty();
        double k_cached = nan, x = 0;
        struct Point {
          double c;
          bool on;
          double x;
          double exponent;
        };
        auto point = [&](std::size_t i) {
          const double t = time[i];
          const double c = carrier_of(t);
          const bool on = c < d && !ties(c, d, 1);
          const double k = std::nearbyint(t * f2 - c);
          if (k != k_cached) {
            k_cached = k;
            x = ch_local.at_switch_on(k, steady_start);
          }
          // A carrier within rounding of D ties and switches off, a hair
          // before D: time since switch-off is never below 0, as a decay
          // e^(−u / τ) above 1 grows without bound where τ is tiny.
          const double u = on ? c * T : std::max(0.0, (c - d_on) * T);
          return Point{c, on, x, tau > 0 ? -u * rate : -std::numeric_limits<double>::infinity()};
        };
        auto put = [&](std::size_t i, const Point& pt, double decay) {
          carrier[i] = pt.c;
          duty[i] = d;
          gate[i] = pt.on ? 1.0 : 0.0;
          const auto [vo, cur] = ch_local.sample(pt.on, pt.x, decay);
          output[i] = vo;
          current[i] = cur;
          // The supply feeds the load through the switch only.
          supply[i] = pt.on ? cur : 0.0;
        };
        auto alone = [&](std::size_t i) {
          const Point a = point(i);
          put(i, a, exp2(a.exponent, 0).first);
        };
        // Four samples to one call of the exponential: the 1st and 3rd get
        // theirs from it, the 2nd and 4th one step's decay more, where they are
        // in the same stretch of the same period. Groups start at multiples of
        // four of the whole grid, so every sample comes out the same however the
        // grid is split between threads.
        std::size_t i = first;
        for (; i < last && i % 4 != 0; ++i) alone(i);
        for (; i + 3 < last; i += 4) {
          const Point p[4] = {point(i), point(i + 1), point(i + 2), point(i + 3)};
          const auto ex = exp2(p[0].exponent, p[2].exponent);
          const double e[2] = {ex.first, ex.second};
          for (int j = 0; j < 4; j += 2) {
            put(i + j, p[j], e[j / 2]);
            const Point& q = p[j + 1];
            if (q.on == p[j].on && q.x == p[j].x && q.c > p[j].c) {
              put(i + j + 1, q, e[j / 2] * step_decay);
            } else {
              put(i + j + 1, q, exp2(q.exponent, 0).first);
            }
          }
        }
        for (; i < last; ++i) alone(i);
      },
      control);

  Waveforms out{share(std::move(time)),
                {share(std::move(carrier)), share(std::move(duty)), share(std::move(gate)),
                 share(std::move(output)), share(std::move(current)), share(std::move(supply))},
                {}};
  out.load = std::move(result);
  return out;
}

}  // namespace sim
