#include "sim/ripple_free.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "sim/converter.h"
#include "sim/memory.h"
#include "sim/repeat.h"
#include "sim/searches.h"

namespace sim {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180;

// One stretch of the period, in degrees after the firing of pair 1
// (θ' = θ − α, 0 to 360): the load sees `sign` v_s (1, −1 or 0), and the
// supply gives c0 + c1 cos θ.
struct Stretch {
  double from, to;  // θ', degrees
  double sign;
  double c0, c1;
};

// The period's stretches, and what the commutation did.
struct Period {
  std::vector<Stretch> stretches;
  double overlap = 0;  // μ, degrees
  bool fails = false;  // the incoming pair never takes the whole current
  double peak = 0;     // the supply current's largest magnitude, A
};

Period period_of(const RippleFree& in) {
  Period out;
  const double id = in.id, a = in.a * degree;
  if (in.half_controlled) {
    const double on = 180 - in.a;
    out.stretches = {{0, on, 1, id, 0},
                     {on, 180, 0, 0, 0},
                     {180, 180 + on, -1, -id, 0},
                     {180 + on, 360, 0, 0, 0}};
    out.peak = in.a < 180 ? id : 0;
    return out;
  }
  if (in.ls == 0) {
    out.stretches = {{0, 180, 1, id, 0}, {180, 360, -1, -id, 0}};
    out.peak = id;
    return out;
  }
  // The supply shorted through L_s by both pairs: L_s di/dt = Vm sin ωt.
  const double k = in.v * std::numbers::sqrt2 / (2 * pi * in.f * in.ls);
  if (!std::isfinite(k)) {
    // An L_s too small for a double to see commutates at once.
    RippleFree ideal = in;
    ideal.ls = 0;
    return period_of(ideal);
  }
  const double c = std::cos(a) - 2 * id / k;
  if (c >= -1) {
    const double mu = std::max(0.0, std::acos(c) / degree - in.a);
    out.overlap = mu;
    const double ca = k * std::cos(a);
    // Pair 2 to pair 1 from α, back from 180° + α (where cos θ is −cos θ').
    out.stretches = {{0, mu, 0, -id + ca, -k},
                     {mu, 180, 1, id, 0},
                     {180, 180 + mu, 0, id - ca, -k},
                     {180 + mu, 360, -1, -id, 0}};
    out.peak = id;
    return out;
  }
  // The incoming pair's current turns back at 180° and is out at 360° − α.
  out.fails = true;
  out.overlap = std::numeric_limits<double>::quiet_NaN();
  const double back = 360 - 2 * in.a;
  out.stretches = {{0, back, 0, -id + k * std::cos(a), -k}, {back, 360, -1, -id, 0}};
  out.peak = std::max(id, std::fabs(-id + k * (std::cos(a) + 1)));
  return out;
}

// The stretch a sample at supply angle θ (degrees) is in: θ' = θ − α in
// [0, 360), a sample within rounding of a boundary taken as on it, so that
// the firing's own sample is the incoming pair's.
const Stretch& at(const Period& p, double alpha, double theta) {
  double x = theta - alpha;
  x -= 360 * std::floor(x / 360);
  if (ties(x, 360, 360)) x = 0;
  for (const Stretch& s : p.stretches) {
    if (x < s.to && !ties(x, s.to, 360)) return s;
  }
  return p.stretches.back();
}

// The steady state of a ripple-free load of id A, fed from a supply of
// peak vm (RMS v), over one period whose stretches end at `ends` (supply
// angles in degrees, ascending, a period apart at most): at(θ, e) gives the
// load voltage and the supply current at angle θ (degrees) within stretch e,
// from ends[e] to ends[e + 1].
// Every stretch in pieces of at most 1.25°, where order 40 turns by under
// 0.9 rad: the nodes integrate each exactly to rounding.
template <class At>
SteadyState steady_over(const std::vector<double>& ends, double f, double vm, double v, double id,
                        At at) {
  double v1 = 0, v2 = 0, i1 = 0, i2 = 0;
  std::array<double, SupplyCurrent::orders + 1> ca{}, cb{};
  for (std::size_t e = 0; e + 1 < ends.size(); ++e) {
    const double from = ends[e], to = ends[e + 1];
    if (!(to > from)) continue;
    const double parts = std::ceil((to - from) / 1.25);
    const double d = (to - from) / parts;
    for (double j = 0; j < parts; ++j) {
      for (int q = 0; q < 8; ++q) {
        const double x = from + j * d + d / 2 * (1 + detail::gauss8_x[q]);
        const double theta = x * degree, w = d * degree / 2 * detail::gauss8_w[q];
        const auto [vo, is] = at(x, e);
        v1 += w * vo;
        v2 += w * vo * vo;
        i1 += w * is;
        i2 += w * is * is;
        for (int h = 1; h <= SupplyCurrent::orders; ++h) {
          ca[h] += w * is * std::cos(h * theta);
          cb[h] += w * is * std::sin(h * theta);
        }
      }
    }
  }
  const double turn = 2 * pi;
  SteadyState out;
  out.ripple_free = true;
  out.period = 1 / f;
  out.conducts = id > 0;
  out.continuous = true;
  out.v_mean = v1 / turn;
  out.v_rms = std::sqrt(std::max(0.0, v2 / turn));
  out.i_mean = id;
  out.i_rms = id;
  out.p_load = out.v_mean * id;
  SupplyCurrent& is = out.supply;
  is.mean = i1 / turn;
  is.rms = std::sqrt(std::max(0.0, i2 / turn));
  for (int h = 1; h <= SupplyCurrent::orders; ++h) {
    is.a[h] = ca[h] / pi;
    is.b[h] = cb[h] / pi;
  }
  const double first = is.amplitude(1);
  if (is.rms > 0 && v > 0 && first > 0) {
    out.power_factor = vm * is.b[1] / 2 / (v * is.rms);
    out.displacement_factor = is.b[1] / first;
  }
  return out;
}

}  // namespace

SteadyState ripple_free_steady(const RippleFree& in) {
  const Period p = period_of(in);
  const double vm = in.v * std::numbers::sqrt2;
  std::vector<double> ends{in.a};
  for (const Stretch& st : p.stretches) ends.push_back(in.a + st.to);
  SteadyState out = steady_over(ends, in.f, vm, in.v, in.id, [&](double theta, std::size_t e) {
    const Stretch& st = p.stretches[e];
    return std::pair{st.sign * vm * std::sin(theta * degree),
                     st.c0 + st.c1 * std::cos(theta * degree)};
  });
  out.overlap = p.overlap;
  out.commutation_fails = p.fails;
  if (p.fails) out.failed_at = in.a / 360 / in.f;
  if (!in.half_controlled && !p.fails) {
    out.overlap_drop = vm * std::cos(in.a * degree) * 2 / pi - out.v_mean;
  }
  out.supply.peak = p.peak;
  return out;
}

Waveforms ripple_free_bridge(const RippleFree& in, double tt, const base::Control& control) {
  // The grid, the angle and the supply as the fully controlled bridge has
  // them; every series repeats with them.
  Waveforms w = phase_control(SecondHalf::inverted, in.v, in.f, in.a, tt, control);
  const Period p = period_of(in);
  const std::size_t n = w.time->size(), m = w.repeats;
  check_memory(n, 3);
  const Waveform &angle = *w.amplitude(1), &input = *w.amplitude(2);
  Waveform vo(n), io(n), is(n);
  base::parallel_for(
      computed_samples(n, m),
      [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
          const Stretch& s = at(p, in.a, angle[i]);
          vo[i] = s.sign == 0 ? 0.0 : s.sign * input[i];
          io[i] = in.id;
          is[i] = s.c1 == 0 ? s.c0 : s.c0 + s.c1 * std::cos(angle[i] * degree);
        }
      },
      control);
  repeat({&vo, &io, &is}, m, control);
  w.amplitude(3) = share(std::move(vo));
  w.amplitude(4) = share(std::move(io));
  w.amplitude(5) = share(std::move(is));
  auto result = std::make_shared<LoadResult>();
  result->load = {0, 0, 0, in.id};
  result->steady_start = true;
  result->steady = ripple_free_steady(in);
  w.load = std::move(result);
  return w;
}

namespace {

// The six-pulse bridge's pairs k = 0 .. 5 (ab, ac, bc, ba, ca, cb): the
// phases (0 a, 1 b, 2 c) on the positive and the negative rail. Pair k is
// fired 30° + 60° k + α into phase a's angle.
constexpr int top[6] = {0, 0, 1, 1, 2, 2};
constexpr int bottom[6] = {1, 2, 2, 0, 0, 1};

struct SixPulse {
  double vm, alpha, id;
  double mu = 0;  // degrees
  double k = 0;   // V_LL √2 / 2ωL_s, A; infinite without L_s
  // The incoming current s degrees after a firing.
  double turned(double s) const {
    return k * (std::cos(alpha * degree) - std::cos((alpha + s) * degree));
  }
};

SixPulse six_pulse_of(const RippleFreeSixPulse& in) {
  SixPulse p{in.v * std::numbers::sqrt2, in.a, in.id};
  const double vll = std::sqrt(3.0) * p.vm;
  p.k = vll / (2 * 2 * pi * in.f * in.ls);
  if (in.ls == 0 || !std::isfinite(p.k)) return p;
  const double c = std::cos(in.a * degree) - in.id / p.k;
  if (c < -1) {
    throw EntryFault(
        "the commutation fails at the first firing, t = " + number((30 + in.a) / 360 / in.f) +
            " s: the supply's inductance cannot turn the load's current from one "
            "phase to the next before the line voltage reverses (\u03b1 + \u03bc "
            "would pass 180\u00b0); what the bridge then does, the outgoing pair "
            "conducting on into the next pulses, is not followed for the "
            "three-phase bridge",
        "alpha");
  }
  p.mu = std::max(0.0, std::acos(c) / degree - in.a);
  if (p.mu > 60) {
    throw EntryFault("\"Source Inductance Ls in mH\": the overlap \u03bc would be " + number(p.mu) +
                         "\u00b0, over 60\u00b0, where a commutation begins before the last "
                         "one ends and three thyristors conduct at once: not followed",
                     "lsource");
  }
  return p;
}

// The load voltage and phase a's current at phase a's angle θ (degrees),
// from the phase voltages v[0..2] there.
std::pair<double, double> six_pulse_at(const SixPulse& p, double theta, const double v[3]) {
  double x = theta - 30 - p.alpha;
  x -= 360 * std::floor(x / 360);
  if (ties(x, 360, 360)) x = 0;
  int k = static_cast<int>(std::floor(x / 60));
  k = std::clamp(k, 0, 5);
  const double s = x - 60 * k;
  const int before = (k + 5) % 6;
  const bool overlap = s < p.mu && !ties(s, p.mu, 360);
  const double now = v[top[k]] - v[bottom[k]];
  const double vo = overlap ? (now + v[top[before]] - v[bottom[before]]) / 2 : now;
  // Phase a's current: +I_d on the top rail, −I_d on the bottom, and while
  // it commutates, the incoming or outgoing share.
  auto share = [&](int ph, int pair) { return (top[pair] == ph) - (bottom[pair] == ph); };
  double ia = share(0, k) * p.id;
  if (overlap && share(0, k) != share(0, before)) {
    const double g = p.turned(s);
    ia = share(0, before) * p.id + (share(0, k) - share(0, before)) * g;
  }
  return {vo, ia};
}

}  // namespace

SteadyState ripple_free_six_pulse_steady(const RippleFreeSixPulse& in) {
  const SixPulse p = six_pulse_of(in);
  // The stretches' ends: each firing and each overlap's end.
  std::vector<double> ends;
  for (int k = 0; k < 6; ++k) {
    for (double at : {30 + 60.0 * k + in.a, 30 + 60.0 * k + in.a + p.mu}) {
      ends.push_back(at - 360 * std::floor(at / 360));
    }
  }
  ends.push_back(0);
  ends.push_back(360);
  std::sort(ends.begin(), ends.end());
  SteadyState out = steady_over(ends, in.f, p.vm, in.v, in.id, [&](double x, std::size_t) {
    const double theta = x * degree;
    const double v[3] = {p.vm * std::sin(theta), p.vm * std::sin(theta - 2 * pi / 3),
                         p.vm * std::sin(theta + 2 * pi / 3)};
    return six_pulse_at(p, x, v);
  });
  out.overlap = p.mu;
  const double vll = std::sqrt(3.0) * p.vm;
  out.overlap_drop = 3 / pi * vll * std::cos(in.a * degree) - out.v_mean;
  // Phase a's current reaches ±I_d in every period.
  out.supply.peak = in.id;
  return out;
}

Waveforms ripple_free_six_pulse(const RippleFreeSixPulse& in, double tt,
                                const base::Control& control) {
  const SixPulse p = six_pulse_of(in);
  // The grid, the angle and the phase voltages as the bridge has them with a
  // resistor; they repeat every period, and so does the rest.
  Waveforms w = three_phase_bridge(in.v, in.f, in.a, tt, {1, 0, 0}, false, true, control);
  const std::size_t n = w.time->size(), m = w.repeats;
  check_memory(n, 3);
  const Waveform &angle = *w.amplitude(1), &va = *w.amplitude(2), &vb = *w.amplitude(3),
                 &vc = *w.amplitude(4);
  Waveform vo(n), io(n), ia(n);
  base::parallel_for(
      computed_samples(n, m),
      [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
          const double v[3] = {va[i], vb[i], vc[i]};
          const auto [o, a] = six_pulse_at(p, angle[i], v);
          vo[i] = o;
          io[i] = in.id;
          ia[i] = a;
        }
      },
      control);
  repeat({&vo, &io, &ia}, m, control);
  w.amplitude(5) = share(std::move(vo));
  w.amplitude(6) = share(std::move(io));
  w.amplitude(7) = share(std::move(ia));
  auto result = std::make_shared<LoadResult>();
  result->load = {0, 0, 0, in.id};
  result->steady_start = true;
  result->steady = ripple_free_six_pulse_steady(in);
  w.load = std::move(result);
  return w;
}

}  // namespace sim
