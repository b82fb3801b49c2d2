#include "sim/ripple_free.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "sim/memory.h"
#include "sim/repeat.h"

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

// Gauss-Legendre, 8 points on [-1, 1].
constexpr double gl_x[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                            -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                            0.7966664774136267,  0.9602898564975363};
constexpr double gl_w[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                            0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                            0.2223810344533745, 0.1012285362903763};

}  // namespace

SteadyState ripple_free_steady(const RippleFree& in) {
  const Period p = period_of(in);
  const double vm = in.v * std::numbers::sqrt2;
  SteadyState out;
  out.ripple_free = true;
  out.period = 1 / in.f;
  out.conducts = in.id > 0;
  out.continuous = true;
  out.overlap = p.overlap;
  out.commutation_fails = p.fails;
  if (p.fails) out.failed_at = in.a / 360 / in.f;
  // Every stretch in pieces of at most 1.25°, where order 40 turns by under
  // 0.9 rad: the nodes integrate each exactly to rounding.
  double v1 = 0, v2 = 0, i1 = 0, i2 = 0;
  std::array<double, SupplyCurrent::orders + 1> ca{}, cb{};
  for (const Stretch& s : p.stretches) {
    if (!(s.to > s.from)) continue;
    const double parts = std::ceil((s.to - s.from) / 1.25);
    const double d = (s.to - s.from) / parts;
    for (double j = 0; j < parts; ++j) {
      for (int q = 0; q < 8; ++q) {
        const double x = s.from + j * d + d / 2 * (1 + gl_x[q]);
        const double theta = (x + in.a) * degree, w = d * degree / 2 * gl_w[q];
        const double vo = s.sign * vm * std::sin(theta);
        const double is = s.c0 + s.c1 * std::cos(theta);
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
  out.v_mean = v1 / turn;
  out.v_rms = std::sqrt(std::max(0.0, v2 / turn));
  out.i_mean = in.id;
  out.i_rms = in.id;
  out.p_load = out.v_mean * in.id;
  if (!in.half_controlled && !p.fails) {
    out.overlap_drop = vm * std::cos(in.a * degree) * 2 / pi - out.v_mean;
  }
  SupplyCurrent& is = out.supply;
  is.mean = i1 / turn;
  is.rms = std::sqrt(std::max(0.0, i2 / turn));
  is.peak = p.peak;
  for (int h = 1; h <= SupplyCurrent::orders; ++h) {
    is.a[h] = ca[h] / pi;
    is.b[h] = cb[h] / pi;
  }
  const double first = is.amplitude(1);
  if (is.rms > 0 && in.v > 0 && first > 0) {
    out.power_factor = vm * is.b[1] / 2 / (in.v * is.rms);
    out.displacement_factor = is.b[1] / first;
  }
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

}  // namespace sim
