#include "sim/capacitor_rectifier.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "sim/switched_linear.h"

namespace sim {
namespace {

using linear::Matrix;
using linear::Row;
using linear::Vector;

constexpr double pi = std::numbers::pi;

// The circuit, its rules and its outputs (supply voltage, capacitor
// voltage, load current, supply current), each a row per mode.
struct Model {
  linear::Circuit circuit;
  linear::Rules rules;
  std::vector<std::vector<Row>> outputs;
  int off = 0, positive = 1, negative = 2;
};

Row row(std::initializer_list<double> values) {
  Row r(static_cast<Eigen::Index>(values.size()));
  Eigen::Index k = 0;
  for (double x : values) r(k++) = x;
  return r;
}

Model model_of(const CapacitorRectifier& in) {
  const double vm = in.v * std::numbers::sqrt2, w = 2 * pi * in.f, r = in.r, c = in.c;
  if (in.ls == 0) {
    // One state, the capacitor's voltage v; z = (v, sin ωt, cos ωt, 1).
    Model m{linear::Circuit(1, w), {}, {}, 0, 1, 2};
    m.circuit.add({Matrix::Constant(1, 1, -1 / (r * c)),
                   Matrix::Zero(1, 3),
                   {row({1, -vm, 0, 0}), row({1, vm, 0, 0})}});
    for (double side : {1.0, -1.0}) {
      // v = ±Vm sin ωt, so v' = ±Vm ω cos ωt; the diodes' current is
      // C v' + v / R, positive while they conduct.
      Matrix b = Matrix::Zero(1, 3);
      b(0, 1) = side * vm * w;
      Matrix entry = Matrix::Identity(4, 4);
      entry.row(0) = row({0, side * vm, 0, 0});
      m.circuit.add({Matrix::Zero(1, 1), b, {row({1 / r, 0, side * c * vm * w, 0})}, entry});
    }
    m.rules.next = [](int k, int g, double, const Vector&) { return k == 0 ? g + 1 : 0; };
    m.outputs = {
        {row({0, vm, 0, 0}), row({0, vm, 0, 0}), row({0, vm, 0, 0})},
        {row({1, 0, 0, 0}), row({1, 0, 0, 0}), row({1, 0, 0, 0})},
        {row({1 / r, 0, 0, 0}), row({1 / r, 0, 0, 0}), row({1 / r, 0, 0, 0})},
        {row({0, 0, 0, 0}), row({1 / r, 0, c * vm * w, 0}), row({-1 / r, 0, c * vm * w, 0})}};
    return m;
  }
  // Two states, the supply current i and the capacitor's voltage v;
  // z = (i, v, sin ωt, cos ωt, 1).
  const double l = in.ls;
  Model m{linear::Circuit(2, w), {}, {}, 0, 1, 2};
  Matrix a_off(2, 2), stopped = Matrix::Identity(5, 5);
  a_off << 0, 0, 0, -1 / (r * c);
  stopped(0, 0) = 0;
  m.circuit.add(
      {a_off, Matrix::Zero(2, 3), {row({0, 1, -vm, 0, 0}), row({0, 1, vm, 0, 0})}, stopped});
  for (double side : {1.0, -1.0}) {
    // L i' = Vm sin ωt − side v, C v' = side i − v / R; side i > 0.
    Matrix a(2, 2), b = Matrix::Zero(2, 3);
    a << 0, -side / l, side / c, -1 / (r * c);
    b(0, 0) = vm / l;
    m.circuit.add({a, b, {row({side, 0, 0, 0, 0})}});
  }
  m.rules.next = [](int k, int g, double, const Vector&) { return k == 0 ? g + 1 : 0; };
  const Row vs = row({0, 0, vm, 0, 0}), v = row({0, 1, 0, 0, 0}), io = row({0, 1 / r, 0, 0, 0}),
            is = row({1, 0, 0, 0, 0});
  m.outputs = {{vs, vs, vs}, {v, v, v}, {io, io, io}, {is, is, is}};
  return m;
}

// The figures of a bridge's steady period from its outputs' statistics: the
// capacitor's voltage, R's current (R in Ω) and the supply current.
CapacitorSteady figures_of(const std::vector<linear::PeriodStats>& s, std::size_t v, std::size_t io,
                           std::size_t is, double r) {
  CapacitorSteady out;
  out.v_mean = s[v].mean;
  out.v_rms = s[v].rms;
  out.v_max = s[v].max;
  out.v_min = s[v].min;
  out.i_o_mean = s[io].mean;
  out.i_o_rms = s[io].rms;
  out.power_r = r * s[io].rms * s[io].rms;
  out.supply = linear::supply_of(s[is]);
  return out;
}

// The state at the start of the steady period: the capacitor near the
// supply's peak, nothing conducting.
linear::Periodic steady_start_of(const Model& m, const CapacitorRectifier& in,
                                 const base::Control& control) {
  Vector x = Vector::Zero(m.circuit.states());
  x(m.circuit.states() - 1) = 0.9 * in.v * std::numbers::sqrt2;
  const linear::Periodic p =
      linear::periodic(m.circuit, m.rules, 0, 1 / in.f, m.off, x, control, 100);
  if (!p.converged) {
    throw base::Failure("the capacitor's periodic steady state could not be found");
  }
  return p;
}

}  // namespace

SteadyState steady_state_of(const CapacitorSteady& s, double period) {
  SteadyState out;
  out.conducts = true;
  out.continuous = s.continuous;
  out.extinction = s.off_deg;
  out.conduction = s.conduction_deg;
  out.alpha_min = s.on_deg;
  out.v_mean = s.v_mean;
  out.v_rms = s.v_rms;
  out.v_max = s.v_max;
  out.v_min = s.v_min;
  out.i_mean = s.i_o_mean;
  out.i_rms = s.i_o_rms;
  out.p_r = s.power_r;
  out.p_load = s.power_r;
  out.supply = s.supply;
  out.power_factor = s.power_factor;
  out.displacement_factor = s.displacement_factor;
  out.period = period;
  return out;
}

CapacitorSteady capacitor_rectifier_steady(const CapacitorRectifier& in,
                                           const base::Control& control) {
  const Model m = model_of(in);
  const linear::Periodic p = steady_start_of(m, in, control);
  const double T = 1 / in.f;
  const std::vector<linear::Piece> pieces =
      linear::trace(m.circuit, m.rules, 0, T, p.mode, p.x, control);
  const std::vector<linear::PeriodStats> s =
      linear::period_stats(m.circuit, pieces, 0, T, m.outputs, SupplyCurrent::orders, control);
  CapacitorSteady out = figures_of(s, 1, 2, 3, in.r);
  const SupplyCurrent& is = out.supply;
  const double vm = in.v * std::numbers::sqrt2, i1 = is.amplitude(1);
  if (is.rms > 0 && i1 > 0) {
    out.power_factor = vm * is.b[1] / 2 / (in.v * is.rms);
    out.displacement_factor = is.b[1] / i1;
  }
  // The positive pair's conduction in the period: with L_s and little
  // damping it may conduct in several pulses, from the first's start to the
  // last's end; one that runs on past the period's end goes on at its start.
  out.continuous = true;
  for (const linear::Piece& piece : pieces) out.continuous = out.continuous && piece.mode != m.off;
  if (out.continuous) {
    out.conduction_deg = 180;
    out.off_deg = 180;
    return out;
  }
  std::vector<std::pair<double, double>> spans;
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    if (pieces[j].mode != m.positive) continue;
    spans.emplace_back(pieces[j].t0, j + 1 < pieces.size() ? pieces[j + 1].t0 : T);
  }
  if (spans.size() > 1 && spans.front().first == 0 && spans.back().second == T) {
    spans.back().second = T + spans.front().second;
    spans.erase(spans.begin());
  }
  if (!spans.empty()) {
    const double degrees = in.f * 360;
    out.on_deg = spans.front().first * degrees;
    out.off_deg = spans.back().second * degrees;
    for (const auto& [a, b] : spans) out.conduction_deg += (b - a) * degrees;
  }
  return out;
}

Waveforms capacitor_rectifier(const CapacitorRectifier& in, double tt, bool steady_start,
                              const base::Control& control) {
  const Model m = model_of(in);
  linear::Traced traced = linear::traced_run(
      m.circuit, m.rules, tt, phase_control_step, 5, 1 / in.f, steady_start,
      [&]() -> std::pair<int, Vector> {
        if (!steady_start) return {m.off, Vector::Zero(m.circuit.states())};
        const linear::Periodic p = steady_start_of(m, in, control);
        return {p.mode, p.x};
      },
      control);
  // Named, not bound: the lambdas below take them.
  Waveform& time = traced.time;
  const std::vector<linear::Piece>& pieces = traced.pieces;
  const std::size_t n = time.size();
  Waveform vs(n), vo(n), io(n), is(n);
  base::parallel_for(
      n,
      [&](std::size_t first, std::size_t last) {
        linear::sample(
            m.circuit, pieces, phase_control_step, first, last, m.outputs,
            {vs.data() + first, vo.data() + first, io.data() + first, is.data() + first});
      },
      control);
  Waveforms out{
      share(std::move(time)),
      {share(std::move(vs)), share(std::move(vo)), share(std::move(io)), share(std::move(is))},
      {}};
  return out;
}

}  // namespace sim

namespace sim {
namespace {

// The six-pulse bridge: mode 0 nothing conducts, mode 1 + k the pair of line
// voltage k = 0 .. 5 (ab, ac, bc, ba, ca, cb), Vll sin(ωt + 30° − 60° k),
// which is the highest from 30° + 60° k to 90° + 60° k of phase a's angle.
struct SixPulse {
  linear::Circuit circuit{1, 0};
  linear::Rules rules;
  std::vector<std::vector<Row>> outputs;
};

constexpr double degree = pi / 180;

// The pair whose line voltage is the highest just after phase a's angle θ
// (degrees): a commutation at θ itself is the next pair's.
int highest_pair(double theta) {
  const double k = std::floor((theta - 30) / 60 + 1e-9);
  return static_cast<int>(k - 6 * std::floor(k / 6));
}

SixPulse six_pulse_of(const ThreePhaseCapacitorRectifier& in) {
  const double vm = in.v * std::numbers::sqrt2, vll = std::sqrt(3.0) * vm, w = 2 * pi * in.f;
  const double r = in.r, c = in.c;
  SixPulse m{linear::Circuit(1, w), {}, {}};
  // z = (v, sin ωt, cos ωt, 1); line k as a row.
  std::vector<Row> line(6), current(6);
  std::vector<Row> off_guards;
  for (int k = 0; k < 6; ++k) {
    const double phi = (30 - 60 * k) * degree, cs = std::cos(phi), sn = std::sin(phi);
    line[k] = row({0, vll * cs, vll * sn, 0});
    // C v' + v / R with v on line k: v' = Vll ω cos(ωt + φ).
    current[k] = row({1 / r, -c * vll * w * sn, c * vll * w * cs, 0});
    off_guards.push_back(row({1, -vll * cs, -vll * sn, 0}));
  }
  m.circuit.add({Matrix::Constant(1, 1, -1 / (r * c)), Matrix::Zero(1, 3), off_guards});
  for (int k = 0; k < 6; ++k) {
    const double phi = (30 - 60 * k) * degree;
    Matrix b = Matrix::Zero(1, 3);
    b(0, 0) = -vll * w * std::sin(phi);
    b(0, 1) = vll * w * std::cos(phi);
    Matrix entry = Matrix::Identity(4, 4);
    entry.row(0) = line[k];
    m.circuit.add({Matrix::Zero(1, 1), b, {current[k]}, entry});
  }
  const double f = in.f;
  // The natural commutations, at 90° + 60° j of phase a's angle.
  m.rules.timed = [f](double t) {
    const double j = std::floor((t * 360 * f - 90) / 60);
    for (double k = j - 1;; ++k) {
      const double at = (90 + 60 * k) / (360 * f);
      if (at > t) return at;
    }
  };
  m.rules.next = [f](int k, int g, double t, const Vector&) {
    // Nothing conducting stays so at a commutation; a pair whose current
    // reached 0 stops; else the highest pair conducts.
    if (g < 0 && k == 0) return 0;
    if (g >= 0 && k > 0) return 0;
    return 1 + highest_pair(t * 360 * f);
  };
  const Row zero = Row::Zero(4), v = row({1, 0, 0, 0}), io = row({1 / r, 0, 0, 0});
  auto all = [](const Row& x) { return std::vector<Row>(7, x); };
  // The phase voltages v_a, v_b, v_c.
  for (double shift : {0.0, -120.0, 120.0}) {
    m.outputs.push_back(
        all(row({0, vm * std::cos(shift * degree), vm * std::sin(shift * degree), 0})));
  }
  m.outputs.push_back(all(v));
  m.outputs.push_back(all(io));
  // Phase a carries the bridge's current into ab and ac, out of ba and ca.
  std::vector<Row> ia{zero};
  const double sign[6] = {1, 1, 0, -1, -1, 0};
  for (int k = 0; k < 6; ++k) ia.push_back(sign[k] * current[k]);
  m.outputs.push_back(ia);
  return m;
}

linear::Periodic six_pulse_start(const SixPulse& m, const ThreePhaseCapacitorRectifier& in,
                                 const base::Control& control) {
  Vector x = Vector::Constant(1, 0.95 * std::sqrt(6.0) * in.v);
  const linear::Periodic p = linear::periodic(m.circuit, m.rules, 0, 1 / in.f, 0, x, control, 100);
  if (!p.converged) {
    throw base::Failure("the capacitor's periodic steady state could not be found");
  }
  return p;
}

}  // namespace

CapacitorSteady capacitor_rectifier_steady(const ThreePhaseCapacitorRectifier& in,
                                           const base::Control& control) {
  const SixPulse m = six_pulse_of(in);
  const linear::Periodic p = six_pulse_start(m, in, control);
  const double T = 1 / in.f;
  const std::vector<linear::Piece> pieces =
      linear::trace(m.circuit, m.rules, 0, T, p.mode, p.x, control);
  const std::vector<linear::PeriodStats> s =
      linear::period_stats(m.circuit, pieces, 0, T, m.outputs, SupplyCurrent::orders, control);
  CapacitorSteady out = figures_of(s, 3, 4, 5, in.r);
  const SupplyCurrent& is = out.supply;
  if (is.rms > 0 && is.amplitude(1) > 0) {
    // Lossless: the three phases give what R takes.
    out.power_factor = out.power_r / (3 * in.v * is.rms);
    out.displacement_factor = is.b[1] / is.amplitude(1);
  }
  // Each pulse as pair ab's, from 30° to 90° of phase a's angle (their
  // conduction alike, 60° apart): where it starts and ends, and how long
  // in all; a pulse that starts before its commutation at 30° goes on from
  // the pair before.
  double conducting = 0;
  out.continuous = true;
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    const double end = j + 1 < pieces.size() ? pieces[j + 1].t0 : T;
    if (pieces[j].mode == 0) {
      out.continuous = out.continuous && !(end > pieces[j].t0);
    } else {
      conducting += end - pieces[j].t0;
    }
  }
  const double degrees = in.f * 360;
  out.conduction_deg = conducting * degrees / 6;
  if (out.continuous) {
    out.on_deg = 30;
    out.off_deg = 90;
    out.conduction_deg = 60;
    return out;
  }
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    if (pieces[j].mode != 0 || (j > 0 && pieces[j - 1].mode == 0)) continue;
    // The capacitor stops following where the bridge's current ends, and
    // meets the line voltages again where the next pair conducts (a
    // commutation while nothing conducts starts a piece of its own): the
    // gap's start and end, within one 60° pulse.
    std::size_t next = j + 1;
    while (next < pieces.size() && pieces[next].mode == 0) ++next;
    const double stop = pieces[j].t0 * degrees;
    const double resume =
        (next < pieces.size() ? pieces[next].t0 : T + pieces.front().t0) * degrees;
    out.off_deg = 30 + std::fmod(stop - 30 + 360, 60.0);
    out.on_deg = 30 + std::fmod(resume - 30 + 360, 60.0);
    if (out.off_deg < out.on_deg) out.off_deg += 60;
    break;
  }
  return out;
}

Waveforms capacitor_rectifier(const ThreePhaseCapacitorRectifier& in, double tt, bool steady_start,
                              const base::Control& control) {
  const SixPulse m = six_pulse_of(in);
  linear::Traced traced = linear::traced_run(
      m.circuit, m.rules, tt, phase_control_step, 7, 1 / in.f, steady_start,
      [&]() -> std::pair<int, Vector> {
        if (!steady_start) return {0, Vector::Zero(1)};
        const linear::Periodic p = six_pulse_start(m, in, control);
        return {p.mode, p.x};
      },
      control);
  // Named, not bound: the lambdas below take them.
  Waveform& time = traced.time;
  const std::vector<linear::Piece>& pieces = traced.pieces;
  const std::size_t n = time.size();
  Waveform va(n), vb(n), vc(n), vo(n), io(n), ia(n);
  base::parallel_for(
      n,
      [&](std::size_t first, std::size_t last) {
        linear::sample(m.circuit, pieces, phase_control_step, first, last, m.outputs,
                       {va.data() + first, vb.data() + first, vc.data() + first, vo.data() + first,
                        io.data() + first, ia.data() + first});
      },
      control);
  return {share(std::move(time)),
          {share(std::move(va)), share(std::move(vb)), share(std::move(vc)), share(std::move(vo)),
           share(std::move(io)), share(std::move(ia))},
          {}};
}

}  // namespace sim
