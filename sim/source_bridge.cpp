/*
 * Solves the bridge as a switched linear circuit whose five modes say which pairs conduct.
 * model_of builds the matrices, guards, switching rules and output rows; source_bridge_steady
 * finds the state that repeats each period and reads means, harmonics and angles from one traced
 * period, while source_bridge samples a whole run and attaches that steady state. Both call check
 * first, as the matrices divide by the inductances. The order of circuit.add, the columns of
 * outputs and the mode constants must agree.
 */
#include "sim/source_bridge.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "sim/converter.h"
#include "sim/firings.h"
#include "sim/half_controlled.h"
#include "sim/memory.h"
#include "sim/switched_linear.h"

namespace sim {
namespace {

using linear::Matrix;
using linear::Row;
using linear::Vector;

constexpr double pi = std::numbers::pi;

// The modes: nothing conducts; pair 1 (the load at v_s) or pair 2 (−v_s)
// alone; both while the current turns to pair 1 or to pair 2.
constexpr int idle = 0, pair1 = 1, pair2 = 2, into1 = 3, into2 = 4;

// z = (i_s, i_d, sin ωt, cos ωt, 1).
Row row(double is, double id, double s, double one) {
  Row r = Row::Zero(5);
  r(0) = is;
  r(1) = id;
  r(2) = s;
  r(4) = one;
  return r;
}

struct Model {
  linear::Circuit circuit;
  linear::Rules rules;
  // The load voltage, the load current and the supply current.
  std::vector<std::vector<Row>> outputs;
};

Model model_of(const SourceBridge& in) {
  const double vm = in.v * std::numbers::sqrt2, w = 2 * pi * in.f;
  const double r = in.load.r, l = in.load.l, e = in.load.e, ls = in.ls, lt = l + ls;
  Model m{linear::Circuit(2, w), {}, {}};
  Matrix a = Matrix::Zero(2, 2), b = Matrix::Zero(2, 3);
  // Idle: no current until a firing.
  Matrix stopped = Matrix::Identity(5, 5);
  // Entering idle zeroes both currents, dropping the rounding left where the guard met 0; the
  // source terms must pass unchanged or Circuit::add throws.
  stopped(0, 0) = stopped(1, 1) = 0;
  m.circuit.add({a, b, {}, stopped});
  // One pair: (L + L_s) di_d/dt = ±v_s − R i_d − E, and i_s = ±i_d.
  for (double p : {1.0, -1.0}) {
    a << 0, -p * r / lt, 0, -r / lt;
    b << vm / lt, 0, -p * e / lt, p * vm / lt, 0, -e / lt;
    Matrix follows = Matrix::Identity(5, 5);
    follows(0, 0) = 0;
    follows(0, 1) = p;
    m.circuit.add({a, b, {row(0, 1, 0, 0)}, follows});
  }
  // Both pairs: L_s di_s/dt = v_s, L di_d/dt = −R i_d − E; the outgoing
  // pair's current (i_d ∓ i_s) / 2 ends it, or the incoming one's.
  a << 0, 0, 0, -r / l;
  b << vm / ls, 0, 0, 0, 0, -e / l;
  // The halves are left out because only the zero matters. With i_d = 10 A, into1 starts at i_s =
  // −10 A: guard 0, i_d − i_s, falls from 20 and guard 1, i_d + i_s, starts at 0. Into2 swaps the
  // rows, so in both modes guard 0 is the outgoing pair's and guard 1 the incoming one's.
  m.circuit.add({a, b, {row(-1, 1, 0, 0), row(1, 1, 0, 0)}});
  m.circuit.add({a, b, {row(1, 1, 0, 0), row(-1, 1, 0, 0)}});

  const Firings firings{in.f, in.a};
  // By symmetry both pairs meet this voltage when fired. At 230 V and 30° it is 325.3 × 0.5 =
  // 162.6 V, so an idle load with E = 100 V starts to conduct and one with 200 V does not.
  const double at_firing = in.a >= 180 ? 0.0 : vm * std::sin(in.a * pi / 180);
  m.rules.timed = [firings](double t) { return firings.next(t); };
  m.rules.next = [firings, at_firing, e](int k, int g, double t, const Vector&) {
    if (g >= 0) {
      // A pair's current reached 0: nothing conducts. An overlap's
      // outgoing current did: the incoming pair has the load; its incoming
      // one did: the commutation failed, the outgoing pair keeps it.
      if (k == pair1 || k == pair2) return idle;
      if (k == into1) return g == 0 ? pair1 : pair2;
      return g == 0 ? pair2 : pair1;
    }
    const bool first = firings.positive_at(t);
    if (k == idle) return at_firing >= e ? (first ? pair1 : pair2) : idle;
    if (first && k == pair2) return into1;
    if (!first && k == pair1) return into2;
    return k;  // fired again while conducting or still turning over
  };
  // While one pair conducts, L and L_s divide the voltage: with L = 9 mH and L_s = 1 mH the load
  // sees 0.9 of ±v_s plus 0.1 of R i_d + E.
  const double v1 = l * vm / lt, vr = ls * r / lt, ve = ls * e / lt;
  const Row zero = Row::Zero(5), id = row(0, 1, 0, 0), is = row(1, 0, 0, 0);
  m.outputs = {{row(0, 0, 0, e), row(0, vr, v1, ve), row(0, vr, -v1, ve), zero, zero},
               {id, id, id, id, id},
               {is, is, is, is, is}};
  return m;
}

void check(const SourceBridge& in) {
  check_grid(in.f);
  check_inductive_load(in.v, in.f, in.load);
  const double vm = in.v * std::numbers::sqrt2;
  if (!(in.ls > 0) || !std::isfinite(vm / in.ls)) {
    throw EntryFault("\"Source Inductance Ls in mH\": " + number(in.ls * 1e3) +
                         " mH: the supply's rate over it is beyond what a double holds",
                     "lsource");
  }
}

// From the ripple-free bridge's current with the same overlap's drop, pair
// 2 conducting at t = 0.
linear::Periodic steady_start_of(const Model& m, const SourceBridge& in,
                                 const base::Control& control) {
  const double vm = in.v * std::numbers::sqrt2, a = in.a * pi / 180;
  // Overlap lowers the mean voltage by 4 f L_s I, which acts as a resistance beside R and keeps
  // the divisor above 0 at R = 0. For 230 V, 50 Hz, 30°, R = 10 Ω, E = 0 and L_s = 1 mH: 179.3 /
  // 10.2 ≈ 17.6 A.
  const double guess = std::max(
      0.0, (2 * vm / pi * std::cos(a) - in.load.e) / (in.load.r + 4 * in.f * in.ls));
  Vector x(2);
  x << -guess, guess;
  const linear::Periodic p = linear::periodic(m.circuit, m.rules, 0, 1 / in.f,
                                              guess > 0 ? pair2 : idle, x, control, 100);
  if (!p.converged) throw Failure("the bridge's periodic steady state could not be found");
  return p;
}

}  // namespace

SteadyState source_bridge_steady(const SourceBridge& in, const base::Control& control) {
  check(in);
  const Model m = model_of(in);
  const linear::Periodic p = steady_start_of(m, in, control);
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
      // Between these angles a firing finds the supply at or above E: with E at half the peak, 30°
      // to 150°.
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
  out.p_load = out.p_r + out.p_e;
  out.conducts = s[1].rms > 0;
  bool idles = false;
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    const linear::Piece& piece = pieces[j];
    idles = idles || piece.mode == idle;
    // The overlap of the commutation at α, and whether it completed.
    if (piece.mode == into1 && out.overlap == 0) {
      const double end = j + 1 < pieces.size() ? pieces[j + 1].t0 : T;
      out.overlap = (end - piece.t0) * in.f * 360;
      // Cause 1 is the incoming pair's guard: its current returned to 0 before the outgoing one's
      // did.
      if (j + 1 < pieces.size() && pieces[j + 1].cause == 1) out.commutation_fails = true;
    }
  }
  out.continuous = out.conducts && !idles;
  if (out.conducts && !out.continuous) {
    const double ta = in.a / 360 / in.f;
    double end = -1;
    for (const linear::Piece& piece : pieces) {
      if (piece.mode == idle && piece.t0 > ta) {
        end = piece.t0;
        break;
      }
    }
    // No idle piece after α means the current died past the period's end, so T is added: at 50 Hz,
    // 2 ms becomes 22 ms, or 396°. A piece at 0 only marks where the trace began.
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
      out.conduction = out.extinction - in.a;
    }
  }
  SupplyCurrent& is = out.supply;
  is.mean = s[2].mean;
  is.rms = s[2].rms;
  is.peak = std::max(std::fabs(s[2].max), std::fabs(s[2].min));
  for (int h = 1; h <= SupplyCurrent::orders; ++h) {
    is.a[h] = s[2].a[h];
    is.b[h] = s[2].b[h];
  }
  const double i1 = is.amplitude(1);
  if (is.rms > 0 && in.v > 0 && i1 > 0) {
    // The supply voltage is a pure sine, so only the in-phase fundamental carries mean power, vm ·
    // b[1] / 2, negative when power returns to the supply.
    out.power_factor = vm * is.b[1] / 2 / (in.v * is.rms);
    out.displacement_factor = is.b[1] / i1;
  }
  return out;
}

Waveforms source_bridge(const SourceBridge& in, double tt, bool steady_start,
                        const base::Control& control) {
  check(in);
  const Model m = model_of(in);
  SteadyState steady = source_bridge_steady(in, control);
  Waveforms out = phase_control(SecondHalf::inverted, in.v, in.f, in.a, tt, control);
  const Waveform& time = *out.time;
  const std::size_t n = time.size();
  check_memory(n, 3);
  int mode = idle;
  Vector x = Vector::Zero(2);
  if (steady_start) {
    const linear::Periodic p = steady_start_of(m, in, control);
    mode = p.mode;
    x = p.x;
  }
  // A steady start traces one period and repeats it; a start from rest is traced through to the
  // last sample.
  const std::vector<linear::Piece> pieces = linear::pieces_over(
      m.circuit, m.rules, 1 / in.f, n > 0 ? time[n - 1] : 0, mode, x, steady_start, control);
  control.expect(n);
  auto result = std::make_shared<LoadResult>();
  result->load = in.load;
  result->steady_start = steady_start;
  // The first commutation that failed in the run, if one did.
  const double last_t = n > 0 ? time[n - 1] : -1;
  for (const linear::Piece& piece : pieces) {
    // Repeated periods run on past the last sample; on an empty grid last_t is −1, which leaves
    // out even the piece at 0.
    if (piece.t0 > last_t) break;
    if (piece.cause == 1 && (piece.mode == pair1 || piece.mode == pair2)) {
      steady.failed_at = piece.t0;
      break;
    }
  }
  result->steady = steady;
  std::vector<double> ends;
  for (const linear::Piece& piece : pieces) {
    // Cause 0 keeps real extinctions only: a run that starts idle and a firing that E blocks give
    // idle pieces too, with cause −1.
    if (piece.mode == idle && piece.cause == 0 && piece.t0 <= last_t) ends.push_back(piece.t0);
    if (ends.size() > LoadResult::max_marks) break;
  }
  // Past max_marks the list is dropped whole rather than cut short.
  if (ends.size() <= LoadResult::max_marks) result->extinctions = std::move(ends);
  Waveform vo(n), io(n), is(n);
  base::parallel_for(
      n,
      [&](std::size_t first, std::size_t last) {
        // sample writes from index 0 of each pointer, so they are moved to the chunk's start;
        // chunks fill disjoint ranges.
        linear::sample(m.circuit, pieces, phase_control_step, first, last, m.outputs,
                       {vo.data() + first, io.data() + first, is.data() + first});
      },
      control);
  out.repeats = 0;
  out.amplitude(3) = share(std::move(vo));
  out.amplitude(4) = share(std::move(io));
  out.amplitude(5) = share(std::move(is));
  out.load = std::move(result);
  return out;
}

}  // namespace sim
