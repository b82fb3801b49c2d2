#pragma once

// An exact engine for switched linear circuits. In each switch state (a
// mode) the circuit is x' = A x + B u, x its inductor currents and
// capacitor voltages, u = (sin ωt, cos ωt, 1) its sources. The sources are
// appended to the state, z = (x, u), so that a mode is z' = M z and an
// interval is exactly z(t) = e^{M (t − t0)} z(t0), whether or not A is
// singular or resonant with ω. Events (a current reaching 0, a voltage
// turning positive) are the zeros of linear functions of z, found by
// bracketed root finding on that solution; timed events (gate edges,
// firings) come from the converter; at each, the converter's rule picks the
// next mode from the state.

#include <Eigen/Dense>
#include <functional>
#include <limits>
#include <vector>

#include "base/failure.h"
#include "base/parallel.h"
#include "sim/load.h"
#include "sim/waveforms.h"

namespace sim::linear {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using Row = Eigen::RowVectorXd;

constexpr int source_terms = 3;  // sin ωt, cos ωt, 1
constexpr int most_states = 6;
// The most periods a run is traced over, or its steady period repeated
// over: each is a few pieces, each held until the samples are taken.
constexpr double most_periods = 1e6;

// One switch state: x' = A x + B u; the guards that end it: linear
// functions of z, positive while the mode holds, whose reaching 0 is an
// event; and what entering it does to the states: the current of a device
// that turns off is 0 exactly, a capacitor joined to a source takes its
// voltage.
struct Mode {
  Matrix a;                 // states × states
  Matrix b;                 // states × 3
  std::vector<Row> guards;  // each 1 × (states + 3)
  // z ↦ E z on entry, E of size (states + 3) square, its last three rows
  // those of the identity; empty: nothing changes.
  Matrix entry = {};
};

class Circuit {
 public:
  // `states` inductor currents and capacitor voltages driven by sources of
  // angular frequency w (rad/s; 0 for DC alone). Throws std::logic_error for
  // fewer than 1 or more than most_states states.
  Circuit(int states, double w);

  // Adds a mode, returning its index. Throws std::logic_error when its
  // matrices or guards do not fit the states.
  int add(const Mode& mode);

  int states() const { return m_n; }
  int size() const { return m_n + source_terms; }
  int modes() const { return static_cast<int>(m_m.size()); }
  double w() const { return m_w; }
  const Matrix& m(int k) const { return m_m[k]; }
  const std::vector<Row>& guards(int k) const { return m_guards[k]; }
  // How fast each guard changes: g M.
  const std::vector<Row>& rates(int k) const { return m_rates[k]; }
  // For each guard g of mode k, g M^j / j! for j = 0 .. 24.
  const std::vector<std::vector<Row>>& series(int k) const { return m_series[k]; }
  const Matrix& entry(int k) const { return m_entry[k]; }
  // z as mode k holds it on entry.
  void enter(int k, Vector& z) const { z = m_entry[k] * z; }
  // Whether entering mode k leaves z as it is.
  bool keeps(int k) const { return m_keeps[k]; }
  // The longest step over which mode k's guards are scanned for a zero:
  // a quarter of its fastest time constant and a 64th of the sources' period.
  double scan(int k) const { return m_scan[k]; }

  // e^{M_k t}. Throws base::Failure when it overflows.
  Matrix exp(int k, double t) const;
  // z at time t from x: the states, then the sources' values at t.
  Vector state(double t, const Vector& x) const;
  // Sets z's sources to their values at t, exactly.
  void resync(double t, Vector& z) const;

 private:
  int m_n;
  double m_w;
  std::vector<Matrix> m_m;
  std::vector<std::vector<Row>> m_guards;
  std::vector<std::vector<Row>> m_rates;
  std::vector<std::vector<std::vector<Row>>> m_series;
  std::vector<Matrix> m_entry;
  std::vector<bool> m_keeps;
  std::vector<double> m_scan;
};

// A stretch of the solution: from t0 in mode `mode`, z(t) = e^{M (t − t0)} z0,
// until the next piece's t0; `cause` is the guard of the mode before that
// ended it, -1 for a timed event or the start.
struct Piece {
  double t0;
  int mode;
  Vector z0;
  int cause = -1;
};

// What the converter decides.
struct Rules {
  // The mode after an event at time t in state z: guard g of mode k reached
  // 0, or g = -1 for a timed event. It decides from the state, by the
  // circuit's own rule (a diode conducts when, switched on, its current
  // would not be negative), not by trying modes in turn; the mode's entry
  // then acts on z.
  std::function<int(int k, int g, double t, const Vector& z)> next;
  // The first timed event after t (strictly), or infinity.
  std::function<double(double t)> timed;
};

// The solution from t0 to t1 starting in mode `mode` with states x0 (a
// timed event at t0 acts first; events at t1 are left to what follows). Events
// at one instant are applied one after the other, at most 16 of them; more
// is a rule that cannot decide, and throws base::Failure. Watches control's
// stop token.
std::vector<Piece> trace(const Circuit& c, const Rules& rules, double t0, double t1, int mode,
                         const Vector& x0, const base::Control& control = {});

// A periodic solution over [t0, t1) from the pieces of its one period
// [t0, t0 + period): each repeated a whole number of periods on, its states
// as they were and its sources at the new time.
std::vector<Piece> repeated(const Circuit& c, const std::vector<Piece>& period_pieces, double t0,
                            double period, double t1);

// The solution over [0, end] from mode `mode` and states x at t = 0: traced
// throughout, or, where x is the periodic steady state of `period`, one
// period traced and repeated to cover it.
std::vector<Piece> pieces_over(const Circuit& c, const Rules& rules, double period, double end,
                               int mode, const Vector& x, bool periodic,
                               const base::Control& control = {});

// A run's grid of tt s at step h, held with `series` series besides (the
// memory is checked first), and the solution over it from where `start`
// gives (the mode and states at t = 0, called once the memory is known to
// be there): traced, or one period repeated where `periodic`. The meter
// counts the grid, the trace and the samples a third each; the samples'
// third is the caller's to count as it takes them.
struct Traced {
  Waveform time;
  std::vector<Piece> pieces;
};
Traced traced_run(const Circuit& c, const Rules& rules, double tt, double h, std::size_t series,
                  double period, bool periodic,
                  const std::function<std::pair<int, Vector>()>& start,
                  const base::Control& control = {});

// Writes the outputs at t = i h for i in [first, last): out[j][i - first] is
// outputs[j][mode] · z(t), each output a row per mode. The pieces must
// cover [first h, last h); a piece that starts within 10⁻⁹ h after a sample
// holds it.
void sample(const Circuit& c, const std::vector<Piece>& pieces, double h, std::size_t first,
            std::size_t last, const std::vector<std::vector<Row>>& outputs,
            const std::vector<double*>& out, const base::Control& control = {});

// The periodic steady state over `period` from t0: the mode and states at
// t0 that a period brings back. For the modes and event times of one period
// the period is an affine map of the states at its start, its matrix Φ the
// product of the modes' exponentials, of their entries and, at each guard's
// event, of the change its moving time makes (the saltation matrix): the
// fixed point is one linear solve (a Newton step). The period is traced
// again from it until its events move by less than 10⁻¹² of the period, at
// most `iterations` times.
struct Periodic {
  int mode = 0;
  Vector x;
  bool converged = false;
  int iterations = 0;
};
Periodic periodic(const Circuit& c, const Rules& rules, double t0, double period, int mode,
                  const Vector& x0, const base::Control& control = {}, int iterations = 60);

}  // namespace sim::linear

namespace sim::linear {

// One output over a period, from the pieces: its mean, RMS value and
// extremes, and its Fourier series to `orders` (i = mean + Σ a[h] cos hωt +
// b[h] sin hωt, ω = 2π / period; [0] is not used). Integrals by
// Gauss-Legendre on pieces short against the period; the extremes refined
// by golden-section search on the exact solution.
struct PeriodStats {
  double mean = 0, rms = 0;
  double min = 0, max = 0;
  std::vector<double> a, b;
};
// A supply current's figures from its output's statistics: mean, RMS, the
// larger extreme's magnitude as its peak, and the orders the statistics
// were taken to (the rest 0).
SupplyCurrent supply_of(const PeriodStats& s);

std::vector<PeriodStats> period_stats(const Circuit& c, const std::vector<Piece>& pieces, double t0,
                                      double period, const std::vector<std::vector<Row>>& outputs,
                                      int orders, const base::Control& control = {});

}  // namespace sim::linear
