#include "sim/dc_dc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sim/switched_linear.h"

namespace sim {
namespace {

using linear::Matrix;
using linear::Row;
using linear::Vector;

constexpr double infinity = std::numeric_limits<double>::infinity();

// z = (i, v, sin, cos, 1): the inductor's current, the output voltage and
// the sources (DC alone: the last term is 1).
Row row(double i, double v, double one) {
  Row r = Row::Zero(5);
  r(0) = i;
  r(1) = v;
  r(4) = one;
  return r;
}

// The switch's edges: on at k / f, off at (k + D) / f, each worked out from
// k so that no rounding gathers over many periods.
struct Gate {
  double f, d;
  bool switches() const { return d > 0; }
  // Whether the switch is on just after t.
  bool on(double t) const {
    if (!switches()) return false;
    const double j = std::floor(t * f);
    for (double k = j - 1; k <= j + 1; ++k) {
      if (k / f <= t && t < (k + d) / f) return true;
    }
    return false;
  }
  // The first edge after t, strictly.
  double next(double t) const {
    if (!switches()) return infinity;
    const double j = std::floor(t * f);
    for (double k = j - 1;; ++k) {
      if (k / f > t) return k / f;
      if ((k + d) / f > t) return (k + d) / f;
    }
  }
};

// The circuit in its three modes, its rules and its outputs (gate,
// inductor current, output voltage, diode current, supply current, load
// current), each a row per mode.
struct Model {
  linear::Circuit circuit{2, 0};
  linear::Rules rules;
  std::vector<std::vector<Row>> outputs;
  static constexpr int on = 0, conduct = 1, idle = 2;
  Gate gate;
  DcDcKind kind;
  double v;
};

// The mode the switch leaves when it turns off: the diode takes the
// inductor's current, or starts one where it is forward biased with none
// (the boost's while its output is below the supply, the buck-boost's while
// its output is below 0); else the current stays stopped.
int off_mode(DcDcKind kind, double v, const Vector& z) {
  const bool forward = z(1) < (kind == DcDcKind::boost ? v : 0);
  return z(0) > 0 || forward ? Model::conduct : Model::idle;
}

Model model_of(const DcDc& in) {
  Model m;
  m.gate = {in.f, in.d};
  m.kind = in.kind;
  m.v = in.v;
  const bool boost = in.kind == DcDcKind::boost;
  const double l = in.l, c = in.c, r = in.r, v = in.v;
  // On: L i' = V, C v' = −v / R.
  Matrix a = Matrix::Zero(2, 2), b = Matrix::Zero(2, 3);
  a(1, 1) = -1 / (r * c);
  b(0, 2) = v / l;
  m.circuit.add({a, b, {}});
  // Off, the diode conducting while i > 0: L i' = V − v (boost) or −v
  // (buck-boost), C v' = i − v / R.
  a << 0, -1 / l, 1 / c, -1 / (r * c);
  b(0, 2) = boost ? v / l : 0;
  m.circuit.add({a, b, {row(1, 0, 0)}});
  // Off with the current stopped: i = 0 until the diode's voltage turns
  // positive.
  a << 0, 0, 0, -1 / (r * c);
  b(0, 2) = 0;
  Matrix stopped = Matrix::Identity(5, 5);
  stopped(0, 0) = 0;
  m.circuit.add({a, b, {boost ? row(0, 1, -v) : row(0, 1, 0)}, stopped});
  m.rules.timed = [gate = m.gate](double t) { return gate.next(t); };
  m.rules.next = [gate = m.gate, kind = m.kind, v](int k, int g, double t, const Vector& z) {
    if (g < 0) return gate.on(t) ? Model::on : off_mode(kind, v, z);
    return k == Model::conduct ? Model::idle : Model::conduct;
  };
  const Row zero = Row::Zero(5), i = row(1, 0, 0), vo = row(0, 1, 0);
  m.outputs = {{row(0, 0, 1), zero, zero},
               {i, i, i},
               {vo, vo, vo},
               {zero, i, zero},
               boost ? std::vector<Row>{i, i, i} : std::vector<Row>{i, zero, zero},
               {vo / r, vo / r, vo / r}};
  return m;
}

// The mode the period starts in from states x: the switch's at t = 0.
int start_mode(const Model& m, const Vector& x) {
  return m.gate.switches() ? Model::on : off_mode(m.kind, m.v, m.circuit.state(0, x));
}

linear::Periodic steady_start_of(const Model& m, const DcDc& in, const base::Control& control) {
  // From the ideal converter's continuous-conduction figures.
  Vector x = Vector::Zero(2);
  if (in.d > 0) {
    const double ratio = in.kind == DcDcKind::boost ? 1 / (1 - in.d) : in.d / (1 - in.d);
    x(1) = in.v * ratio;
    x(0) = x(1) / (in.r * (1 - in.d));
  } else if (in.kind == DcDcKind::boost) {
    x << in.v / in.r, in.v;
  }
  const linear::Periodic p =
      linear::periodic(m.circuit, m.rules, 0, 1 / in.f, start_mode(m, x), x, control, 100);
  if (!p.converged) throw Failure("the converter's periodic steady state could not be found");
  return p;
}

}  // namespace

double dc_dc_k(const DcDc& in) { return 2 * in.l * in.f / in.r; }

double dc_dc_k_critical(const DcDc& in) {
  const double d = std::clamp(in.d, 0.0, 1.0), off = (1 - d) * (1 - d);
  return in.kind == DcDcKind::boost ? d * off : off;
}

double dc_dc_ideal_ratio(const DcDc& in) {
  const double d = std::max(in.d, 0.0), k = dc_dc_k(in);
  const bool boost = in.kind == DcDcKind::boost;
  if (k >= dc_dc_k_critical(in)) return boost ? 1 / (1 - d) : d / (1 - d);
  return boost ? (1 + std::sqrt(1 + 4 * d * d / k)) / 2 : d / std::sqrt(k);
}

DcDcSteady dc_dc_steady(const DcDc& in, const base::Control& control) {
  const Model m = model_of(in);
  const linear::Periodic p = steady_start_of(m, in, control);
  const double T = 1 / in.f;
  const std::vector<linear::Piece> pieces =
      linear::trace(m.circuit, m.rules, 0, T, p.mode, p.x, control);
  const std::vector<linear::PeriodStats> s =
      linear::period_stats(m.circuit, pieces, 0, T, m.outputs, 0, control);
  DcDcSteady out;
  out.v_mean = s[2].mean;
  out.v_rms = s[2].rms;
  out.v_max = s[2].max;
  out.v_min = s[2].min;
  out.i_l_mean = s[1].mean;
  out.i_l_rms = s[1].rms;
  out.i_l_max = s[1].max;
  out.i_l_min = s[1].min;
  out.i_d_mean = s[3].mean;
  out.i_o_mean = s[5].mean;
  out.i_o_rms = s[5].rms;
  out.power_r = in.r * s[5].rms * s[5].rms;
  out.supply = linear::supply_of(s[4]);
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    if (pieces[j].mode != Model::idle) continue;
    out.idle += (j + 1 < pieces.size() ? pieces[j + 1].t0 : T) - pieces[j].t0;
  }
  out.k = dc_dc_k(in);
  out.k_crit = dc_dc_k_critical(in);
  return out;
}

Waveforms dc_dc(const DcDc& in, double tt, bool steady_start, const base::Control& control) {
  constexpr double h = dc_chopper_step;
  const Model m = model_of(in);
  linear::Traced traced = linear::traced_run(
      m.circuit, m.rules, tt, h, 8, 1 / in.f, steady_start,
      [&]() -> std::pair<int, Vector> {
        if (!steady_start) return {start_mode(m, Vector::Zero(2)), Vector::Zero(2)};
        const linear::Periodic p = steady_start_of(m, in, control);
        return {p.mode, p.x};
      },
      control);
  // Named, not bound: the lambdas below take them.
  Waveform& time = traced.time;
  const std::vector<linear::Piece>& pieces = traced.pieces;
  const std::size_t n = time.size();
  // The carrier as the chopper's: a ramp of period P restarts every P / 2.
  const Ramp carrier_of(2 / in.f, 1);
  Waveform carrier(n), duty(n), gate(n), il(n), vo(n), id(n), is(n);
  const std::vector<std::vector<Row>> sampled(m.outputs.begin(), m.outputs.end() - 1);
  base::parallel_for(
      n,
      [&](std::size_t first, std::size_t last) {
        linear::sample(m.circuit, pieces, h, first, last, sampled,
                       {gate.data() + first, il.data() + first, vo.data() + first,
                        id.data() + first, is.data() + first});
        for (std::size_t i = first; i < last; ++i) {
          carrier[i] = carrier_of(time[i]);
          duty[i] = in.d;
        }
      },
      control);
  return {share(std::move(time)),
          {share(std::move(carrier)), share(std::move(duty)), share(std::move(gate)),
           share(std::move(il)), share(std::move(vo)), share(std::move(id)), share(std::move(is))},
          {}};
}

}  // namespace sim
