#include "sim/half_controlled.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "sim/converter.h"
#include "sim/memory.h"
#include "sim/switched_linear.h"

namespace sim {
namespace {

using linear::Matrix;
using linear::Row;
using linear::Vector;

constexpr double pi = std::numbers::pi;

// The modes: nothing conducts; the pair of the positive half-cycle (the
// load sees v_s) or of the negative one (−v_s); the load freewheeling
// through a thyristor and a diode (0).
constexpr int idle = 0, positive = 1, negative = 2, freewheel = 3;

// z = (i, sin ωt, cos ωt, 1).
Row row(double i, double s, double one) {
  Row r = Row::Zero(4);
  r(0) = i;
  r(1) = s;
  r(3) = one;
  return r;
}

// The firings, at (k / 2 + α / 360) / f for whole k: the positive half's
// thyristor for even k, the negative half's for odd; each worked out from k,
// so that no rounding gathers over many periods.
struct Firings {
  double f, a;
  double at(double k) const { return (k / 2 + a / 360) / f; }
  double index(double t) const { return std::floor((t * f - a / 360) * 2); }
  // The first firing after t, strictly.
  double next(double t) const {
    for (double k = index(t) - 1;; ++k) {
      if (at(k) > t) return at(k);
    }
  }
  // Whether the firing at t (one of at(k)) is the positive half's.
  bool positive_at(double t) const {
    const double k = std::round((t * f - a / 360) * 2);
    return k - 2 * std::floor(k / 2) == 0;
  }
};

struct Model {
  linear::Circuit circuit;
  linear::Rules rules;
  // The load voltage, the load current and the supply current, a row per mode.
  std::vector<std::vector<Row>> outputs;
};

Model model_of(const HalfControlled& in) {
  const double vm = in.v * std::numbers::sqrt2, w = 2 * pi * in.f;
  const double r = in.load.r, l = in.load.l, e = in.load.e;
  Model m{linear::Circuit(1, w), {}, {}};
  Matrix a(1, 1), b(1, 3);
  // Idle: the current is 0 and stays so until a firing.
  a << 0;
  b << 0, 0, 0;
  Matrix stopped = Matrix::Identity(4, 4);
  stopped(0, 0) = 0;
  m.circuit.add({a, b, {}, stopped});
  // A pair conducting: L i' = ±Vm sin ωt − R i − E, until the current
  // reaches 0 or its half-cycle's voltage does.
  a << -r / l;
  b << vm / l, 0, -e / l;
  m.circuit.add({a, b, {row(1, 0, 0), row(0, 1, 0)}});
  b << -vm / l, 0, -e / l;
  m.circuit.add({a, b, {row(1, 0, 0), row(0, -1, 0)}});
  // Freewheeling: L i' = −R i − E, until the next firing or the current's end.
  b << 0, 0, -e / l;
  m.circuit.add({a, b, {row(1, 0, 0)}});

  // Below 0° it fires at 0°; above 180° it never fires.
  const Firings firings{in.f, std::max(0.0, in.a)};
  // The half-cycle's voltage at its firing: Vm sin α, 0 at 180° exactly.
  const double at_firing = firings.a >= 180 ? 0.0 : vm * std::sin(firings.a * pi / 180);
  if (in.a <= 180) m.rules.timed = [firings](double t) { return firings.next(t); };
  m.rules.next = [firings, at_firing, e](int k, int g, double t, const Vector&) {
    if (g >= 0) {
      // The current reached 0; or the supply did, and the other leg's diode
      // takes the current from the supply: the load freewheels.
      if (k == freewheel || g == 0) return idle;
      return freewheel;
    }
    const int incoming = firings.positive_at(t) ? positive : negative;
    // Fired into an idle load, a thyristor conducts where its voltage is at
    // or above E; into a freewheeling one, it takes the current over.
    if (k == idle) return at_firing >= e ? incoming : idle;
    return incoming;
  };
  const Row zero = Row::Zero(4), i = row(1, 0, 0);
  m.outputs = {
      {row(0, 0, e), row(0, vm, 0), row(0, -vm, 0), zero}, {i, i, i, i}, {zero, i, -i, zero}};
  return m;
}

// What a double can follow: a time constant L / R between 10⁻⁴ of a supply
// period and 10¹² periods, and the supply's rate Vm / L finite.
void check_scale(const HalfControlled& in) {
  const double period = 1 / std::fabs(in.f), tau = in.load.l / in.load.r;
  if (!(tau >= 1e-4 * period)) {
    throw EntryFault("\"Inductance L in mH\": " + number(in.load.l * 1e3) +
                         " mH against R gives a time constant L / R under 10^-4 of a supply "
                         "period: too short to follow (L = 0 is the resistive load)",
                     "lload");
  }
  if (tau > 1e12 * period) {
    throw EntryFault(
        "\"Inductance L in mH\": L / R is beyond 10^12 supply periods: more than "
        "can be followed",
        "lload");
  }
  const double vm = in.v * std::numbers::sqrt2;
  if (!std::isfinite(vm / in.load.l) || !std::isfinite(in.load.e / in.load.l)) {
    throw EntryFault("the supply's or the back-EMF's rate over L is beyond what a double holds",
                     "peamp");
  }
}

void check_grid(double f) {
  if (f == 0) throw ZeroFrequency("the supply frequency is 0 Hz, so the supply has no period");
  if (std::fabs(f) * phase_control_step >= 0.5) {
    throw ZeroFrequency("the load current cannot be followed at a supply frequency of " +
                        number(f) +
                        " Hz: the 10 \u00b5s grid leaves fewer than two samples per period");
  }
}

// The state at the start of the steady period: from the ideal bridge's
// mean current with continuous conduction, freewheeling at t = 0.
linear::Periodic steady_start_of(const Model& m, const HalfControlled& in,
                                 const base::Control& control) {
  const double vm = in.v * std::numbers::sqrt2;
  const double a = std::clamp(in.a, 0.0, 180.0) * pi / 180;
  const double guess = std::max(0.0, (vm * (1 + std::cos(a)) / pi - in.load.e) / in.load.r);
  Vector x = Vector::Constant(1, guess);
  const linear::Periodic p = linear::periodic(m.circuit, m.rules, 0, 1 / in.f,
                                              guess > 0 ? freewheel : idle, x, control, 100);
  if (!p.converged) throw Failure("the bridge's periodic steady state could not be found");
  return p;
}

// The figures of the steady period that starts from p.
SteadyState steady_from(const Model& m, const HalfControlled& in, const linear::Periodic& p,
                        const base::Control& control) {
  const double T = 1 / in.f;
  const std::vector<linear::Piece> pieces =
      linear::trace(m.circuit, m.rules, 0, T, p.mode, p.x, control);
  const std::vector<linear::PeriodStats> s =
      linear::period_stats(m.circuit, pieces, 0, T, m.outputs, SupplyCurrent::orders, control);
  const Load& ld = in.load;
  const double vm = in.v * std::numbers::sqrt2;
  SteadyState out;
  out.period = T;
  if (ld.e > 0) {
    if (ld.e >= vm) {
      out.emf_blocks = true;
    } else {
      out.alpha_min = std::asin(ld.e / vm) * 180 / pi;
      out.alpha_max = 180 - out.alpha_min;
    }
  }
  out.v_mean = s[0].mean;
  out.v_rms = s[0].rms;
  out.i_mean = s[1].mean;
  out.i_rms = s[1].rms;
  out.p_r = ld.r * s[1].rms * s[1].rms;
  out.p_e = ld.e * s[1].mean;
  // Over a steady period the inductor gives back what it took.
  out.p_load = out.p_r + out.p_e;
  out.conducts = s[1].rms > 0;
  bool idles = false;
  for (const linear::Piece& piece : pieces) idles = idles || piece.mode == idle;
  out.continuous = out.conducts && !idles;
  if (out.conducts && !out.continuous) {
    // Where the current the firing at α starts dies: the first idle piece
    // after it, in this period or the next.
    const double ta = std::max(0.0, in.a) / 360 / in.f;
    double end = -1;
    for (const linear::Piece& piece : pieces) {
      if (piece.mode == idle && piece.t0 > ta) {
        end = piece.t0;
        break;
      }
    }
    if (end < 0) {
      for (const linear::Piece& piece : pieces) {
        if (piece.mode == idle && piece.t0 > 0) {
          end = piece.t0 + T;
          break;
        }
      }
    }
    if (end >= 0) {
      out.extinction = end * in.f * 360;
      out.conduction = out.extinction - std::max(0.0, in.a);
    }
  }
  out.supply = linear::supply_of(s[2]);
  const SupplyCurrent& is = out.supply;
  const double i1 = is.amplitude(1);
  if (is.rms > 0 && in.v > 0 && i1 > 0) {
    out.power_factor = vm * is.b[1] / 2 / (in.v * is.rms);
    out.displacement_factor = is.b[1] / i1;
  }
  return out;
}

}  // namespace

SteadyState half_controlled_steady(const HalfControlled& in, const base::Control& control) {
  check_grid(in.f);
  check_scale(in);
  const Model m = model_of(in);
  return steady_from(m, in, steady_start_of(m, in, control), control);
}

Waveforms half_controlled(const HalfControlled& in, double tt, bool steady_start,
                          const base::Control& control) {
  check_grid(in.f);
  check_scale(in);
  const Model m = model_of(in);
  // One solve serves the figures and, where asked, the run's start.
  const linear::Periodic periodic = steady_start_of(m, in, control);
  const SteadyState steady = steady_from(m, in, periodic, control);
  // The grid, the angle and the supply as the fully controlled bridge has
  // them (one period computed and repeated); the engine's lines over it.
  Waveforms out = phase_control(SecondHalf::inverted, in.v, in.f, in.a, tt, control);
  const Waveform& time = *out.time;
  const std::size_t n = time.size();
  check_memory(n, 3);
  int mode = idle;
  Vector x = Vector::Zero(1);
  if (steady_start) {
    mode = periodic.mode;
    x = periodic.x;
  }
  const std::vector<linear::Piece> pieces = linear::pieces_over(
      m.circuit, m.rules, 1 / in.f, n > 0 ? time[n - 1] : 0, mode, x, steady_start, control);
  control.expect(n);
  auto result = std::make_shared<LoadResult>();
  result->load = in.load;
  result->steady_start = steady_start;
  result->steady = steady;
  // The current's ends, for the figure's marks, where few enough to draw.
  std::vector<double> ends;
  const double last_t = n > 0 ? time[n - 1] : -1;
  for (const linear::Piece& piece : pieces) {
    if (piece.mode == idle && piece.cause == 0 && piece.t0 <= last_t) ends.push_back(piece.t0);
    if (ends.size() > LoadResult::max_marks) break;
  }
  if (ends.size() <= LoadResult::max_marks) result->extinctions = std::move(ends);

  Waveform vo(n), io(n), is(n);
  base::parallel_for(
      n,
      [&](std::size_t first, std::size_t last) {
        linear::sample(m.circuit, pieces, phase_control_step, first, last, m.outputs,
                       {vo.data() + first, io.data() + first, is.data() + first});
      },
      control);
  // The engine's lines do not repeat bit for bit: the run as a whole
  // does not claim to.
  out.repeats = 0;
  out.amplitude(3) = share(std::move(vo));
  out.amplitude(4) = share(std::move(io));
  out.amplitude(5) = share(std::move(is));
  out.load = std::move(result);
  return out;
}

}  // namespace sim
