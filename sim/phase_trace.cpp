#include "sim/phase_trace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "sim/searches.h"

namespace sim::detail {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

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
      *root = bracketed_zero(g, a, c, ga, gc);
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

double Phase::largest(const Stretch& s, double a, double b) const {
  auto size = [&](double t) { return std::fabs(flowing(s, t)); };
  // Between switchings the current is a sinusoid and a decaying exponential:
  // its slope changes sign at most a few times a period, so 64 points a
  // stretch (a period at most) find every hump, each then refined by
  // golden-section search between the points beside it.
  constexpr int n = 64;
  std::array<double, n + 1> y;
  for (int k = 0; k <= n; ++k) y[k] = size(k == n ? b : a + (b - a) * k / n);
  double most = std::max(y[0], y[n]);
  for (int k = 1; k < n; ++k) {
    if (!(y[k] >= y[k - 1] && y[k] >= y[k + 1])) continue;
    const double lo = a + (b - a) * (k - 1) / n, hi = a + (b - a) * (k + 1) / n;
    most = std::max({most, y[k], golden_max(size, lo, hi, 100)});
  }
  return most;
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
  Fourier fourier(m_w);
  SupplyCurrent& is = out.supply;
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
      const double vo = plain ? p * m_vm * std::sin(m_w * t) : voltage(s.dev, t);
      const double i = flowing(s, t);
      sum.add(vo, i, wgt);
      sum.is += wgt * dv.ia * i;
      sum.is2 += wgt * dv.ia * dv.ia * i * i;
    });
    if (dv.ia == 0) continue;
    // The supply current is ia times the load's: ia (forced + A e^(-(t - t0)/τ)).
    fourier.add(a, b, dv.ia * (p * (dv.g * m_kf)), dv.shift - m_theta, -dv.ia * ld.e / ld.r,
                dv.ia * s.a, s.t0, m_tau);
    is.peak = std::max(is.peak, std::fabs(dv.ia) * largest(s, a, b));
  }
  finish(out, sum, T, ld);
  is.mean = sum.is / T;
  is.rms = std::sqrt(sum.is2 / T);
  fourier.finish(is, T);
  // The supply's voltage is a sinusoid: its fundamental alone carries power.
  const double v_rms = std::fabs(m_vm) / std::numbers::sqrt2;
  const double i1 = is.amplitude(1);
  if (is.rms > 0 && v_rms > 0 && i1 > 0) {
    // Per phase: P = Vm b1 / 2 against V I_rms.
    out.power_factor = m_vm * is.b[1] / 2 / (v_rms * is.rms);
    out.displacement_factor = std::copysign(is.b[1], m_vm) / i1;
  }
  return out;
}

}  // namespace sim::detail
