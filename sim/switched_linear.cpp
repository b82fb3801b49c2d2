#include "sim/switched_linear.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <unsupported/Eigen/MatrixFunctions>

#include "sim/memory.h"
#include "sim/searches.h"
#include "sim/sine.h"

namespace sim::linear {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The first event of mode k after a (from state za at a) up to b: the time
// and the guard, or none.
struct Found {
  double t = infinity;
  int guard = -1;
};

// A linear function of z(s) = e^{M (s − x)} z(x) over one scan step, as
// the polynomial Σ c_j (s − x)^j of its Taylor series: over a step, |M| (s
// − x) is a quarter or less in the states' part and 2π/64 in the sources',
// so its terms fall below rounding long before the 24th (the sources'
// coupling scales them all alike), and the search for a zero reads a
// polynomial instead of an exponential at each try. The coefficients are
// g M^j z / j!, from the rows g M^j / j! the circuit keeps for each guard
// (Circuit::series), or for its rate g M (rate: c_j = (j + 1) times the
// next row's); they stop once three in a row add nothing over the span.
class Series {
 public:
  Series(const std::vector<Row>& rows, bool rate, const Vector& z, double x, double span) : m_x(x) {
    double largest = 0, power = 1;
    int quiet = 0;
    for (m_terms = 0; m_terms < most_terms;) {
      const double c = rate ? (m_terms + 1) * rows[m_terms + 1].dot(z) : rows[m_terms].dot(z);
      m_c[m_terms++] = c;
      const double size = std::fabs(c) * power;
      largest = std::max(largest, size);
      quiet = m_terms > 6 && !(size > 1e-18 * largest) ? quiet + 1 : 0;
      if (quiet == 3) break;
      power *= span;
    }
  }
  double operator()(double s) const {
    const double d = s - m_x;
    double out = m_c[m_terms - 1];
    for (int j = m_terms - 2; j >= 0; --j) out = out * d + m_c[j];
    return out;
  }
  static constexpr int most_terms = 24;

 private:
  double m_x;
  int m_terms = 0;
  double m_c[most_terms];
};

// z ↦ e^{M_k t} z for the trace, which asks for the same few spans over
// and over (a switching period's on and off times, each a little apart in
// its last bits as k T + D T is rounded): each mode keeps the exponentials
// it was last asked for, and a span within a thousandth of a scan step of
// one kept is e^{M d} e^{M δ} z, the short e^{M δ} z summed as its Taylor
// series on the vector (|M δ| is under 10⁻³, so a few terms reach
// rounding). A span not near one kept is worked out and kept.
class Propagator {
 public:
  explicit Propagator(const Circuit& c) : m_c(c), m_kept(static_cast<std::size_t>(c.modes())) {}

  Vector operator()(int k, double t, const Vector& z) {
    Vector out(z.size());
    apply(k, t, z, out);
    return out;
  }

  // out = e^{M_k t} z, out not z.
  void apply(int k, double t, const Vector& z, Vector& out) {
    Spans& mode = m_kept[static_cast<std::size_t>(k)];
    std::vector<Kept>& kept = mode.kept;
    const double near = 1e-3 * m_c.scan(k);
    for (const Kept& e : kept) {
      const double d = t - e.t;
      if (d == 0) {
        out.noalias() = e.e * z;
        return;
      }
      if (std::fabs(d) <= near) {
        shift(k, d, z);
        out.noalias() = e.e * m_sum;
        return;
      }
    }
    Kept e{t, m_c.exp(k, t)};
    out.noalias() = e.e * z;
    if (kept.size() < most_kept) {
      kept.push_back(std::move(e));
    } else {
      kept[mode.next++ % most_kept] = std::move(e);
    }
  }

 private:
  struct Kept {
    double t;
    Matrix e;
  };
  struct Spans {
    std::vector<Kept> kept;
    std::size_t next = 0;
  };
  static constexpr std::size_t most_kept = 6;

  // m_sum = e^{M δ} z for |M δ| small: Σ (M δ)^j z / j! until a term is
  // below rounding.
  void shift(int k, double d, const Vector& z) {
    const Matrix& m = m_c.m(k);
    m_sum = z;
    m_term = z;
    for (int j = 1; j <= 24; ++j) {
      m_next.noalias() = m * m_term;
      m_term = m_next * (d / j);
      m_sum += m_term;
      if (!(m_term.cwiseAbs().maxCoeff() > 1e-18 * m_sum.cwiseAbs().maxCoeff())) break;
    }
  }

  const Circuit& m_c;
  std::vector<Spans> m_kept;
  Vector m_sum, m_term, m_next;
  Vector m_scratch[2];

 public:
  // Vectors a search may use between calls, kept to spare allocations.
  Vector& scratch(int j) { return m_scratch[j]; }
};

Found first_event(const Circuit& c, Propagator& advance, int k, double a, const Vector& za,
                  double b, const base::Control& control) {
  Found out;
  const std::vector<Row>& guards = c.guards(k);
  if (guards.empty() || !(b > a)) return out;
  const Matrix& m = c.m(k);
  const double step = std::min(c.scan(k), b - a);
  auto at = [&](double x0, const Vector& z0, double t) -> Vector { return advance(k, t - x0, z0); };
  const std::vector<Row>& rates = c.rates(k);
  double x = a;
  Vector& zx = advance.scratch(0);
  Vector& zy = advance.scratch(1);
  zx = za;
  zy.resize(za.size());
  // A guard on or below 0 where the mode starts and falling: the mode ends
  // at once. A slope at rounding's level (a current starting from 0 with
  // its voltage at 0) is read from the next derivative.
  for (std::size_t g = 0; g < guards.size(); ++g) {
    const Row& r = guards[g];
    if (r.dot(zx) > 0) continue;
    // Rounding's level: that of the terms the slope is summed from.
    const Row& rm = rates[g];
    const double slope = rm.dot(zx);
    const double noise = 1e-9 * rm.cwiseAbs().dot(zx.cwiseAbs());
    const bool falling = std::fabs(slope) > noise ? slope < 0 : rm.dot(m * zx) < 0;
    if (falling) return {a, static_cast<int>(g)};
  }
  // A mode far faster than the span it holds for takes many steps: they
  // are bounded, and the stop token is watched between them.
  constexpr long most_steps = 1L << 26;
  for (long steps = 1; x < b; ++steps) {
    if (steps % 4096 == 0) control.check();
    if (steps > most_steps) {
      throw base::Failure(
          "the circuit's fastest time constant is too short against the time it "
          "is followed over");
    }
    const double y = x + step < b ? x + step : b;
    advance.apply(k, y == x + step ? step : y - x, zx, zy);
    // The sources turn exactly in e^{M step}, to rounding a step: set
    // afresh every 16 steps, before that rounding could gather.
    if (steps % 16 == 0 || y == b) c.resync(y, zy);
    for (std::size_t g = 0; g < guards.size(); ++g) {
      const Row& r = guards[g];
      const double gx = r.dot(zx), gy = r.dot(zy);
      if (!(gx > 0)) {
        // At 0 where the mode starts, and rising (a current from 0, fired
        // as its voltage barely leads): back at or below 0 by the step's
        // end, it crossed after its top.
        if (x != a || gy > 0) continue;
        const Series rate(c.series(k)[g], true, zx, x, y - x);
        const Series guard(c.series(k)[g], false, zx, x, y - x);
        const double ry = rate(y);
        double rl = x, fr = rate(x);
        if (!(fr > 0)) {
          rl = x + 1e-9 * (y - x);
          fr = rate(rl);
        }
        if (!(fr > 0 && ry <= 0)) continue;
        const double top = detail::bracketed_zero(rate, rl, y, fr, ry);
        const double gtop = guard(top);
        if (!(gtop > 0)) continue;
        const double t = detail::bracketed_zero(guard, top, y, gtop, gy);
        if (t < out.t) out = {t, static_cast<int>(g)};
        continue;
      }
      double hi = y, fhi = gy;
      if (gy > 0) {
        // Both ends above 0: a dip to 0 between them needs the slope to
        // turn from falling to rising there; its lowest point decides.
        const Row& slope = rates[g];
        const double dx = slope.dot(zx), dy = slope.dot(zy);
        if (!(dx < 0 && dy > 0)) continue;
        const Series rate(c.series(k)[g], true, zx, x, y - x);
        const double tm =
            detail::bracketed_zero([&](double t) { return -rate(t); }, x, y, -dx, -dy);
        const double gm = r.dot(at(x, zx, tm));
        if (gm > 0) continue;
        hi = tm;
        fhi = gm;
      }
      const Series guard(c.series(k)[g], false, zx, x, y - x);
      const double t = detail::bracketed_zero(guard, x, hi, gx, fhi);
      if (t < out.t) out = {t, static_cast<int>(g)};
    }
    if (out.guard >= 0) return out;
    x = y;
    zx.swap(zy);
  }
  return out;
}

// An ideal switch cannot join a capacitor to another voltage: a state that
// a mode's entry sets to a combination of the others (a capacitor to the
// supply's voltage) must already hold it, to rounding against the terms it
// is summed from. (A state set to 0, a current a device stops, is the
// rule's to time: its guard found it there.) At the start the states are
// the caller's, and the first mode takes them as it holds them.
void check_joined(const Circuit& c, int k, const Vector& before, const Vector& after, double t) {
  const Matrix& e = c.entry(k);
  for (int i = 0; i < c.states(); ++i) {
    // A state the entry keeps as it is.
    if (e(i, i) == 1 && e.row(i).cwiseAbs().sum() == 1) continue;
    const double terms = e.row(i).cwiseAbs().dot(before.cwiseAbs());
    if (terms == 0) continue;
    if (std::fabs(after(i) - before(i)) > 1e-9 * std::max(terms, std::fabs(before(i)))) {
      throw base::Failure("at t = " + std::to_string(t) +
                          " s the circuit would join a capacitor to another voltage at once, "
                          "which no ideal switch can do");
    }
  }
}

// D A D⁻¹ for a diagonal D that evens each state's row and column
// (Osborne's iteration, as LAPACK's balancing does): the same eigenvalues,
// and its row sums no larger than needed.
Matrix balanced(const Matrix& a) {
  Matrix b = a;
  const Eigen::Index n = b.rows();
  for (int sweep = 0; sweep < 32; ++sweep) {
    bool done = true;
    for (Eigen::Index i = 0; i < n; ++i) {
      const double row = b.row(i).cwiseAbs().sum() - std::fabs(b(i, i));
      const double col = b.col(i).cwiseAbs().sum() - std::fabs(b(i, i));
      if (!(row > 0 && col > 0)) continue;
      const double f = std::sqrt(col / row);
      if (std::fabs(f - 1) < 0.05) continue;
      done = false;
      b.row(i) *= f;
      b.col(i) /= f;
    }
    if (done) break;
  }
  return b;
}

}  // namespace

Circuit::Circuit(int states, double w) : m_n(states), m_w(w) {
  if (states < 1 || states > most_states) {
    throw std::logic_error("a switched linear circuit has 1 to 6 states");
  }
}

int Circuit::add(const Mode& mode) {
  const int n = m_n, s = size();
  if (mode.a.rows() != n || mode.a.cols() != n || mode.b.rows() != n ||
      mode.b.cols() != source_terms) {
    throw std::logic_error("a mode's matrices do not fit the circuit's states");
  }
  for (const Row& g : mode.guards) {
    if (g.size() != s) throw std::logic_error("a mode's guard does not fit the circuit's states");
  }
  Matrix m = Matrix::Zero(s, s);
  m.topLeftCorner(n, n) = mode.a;
  m.topRightCorner(n, source_terms) = mode.b;
  // The sources' own system: (sin ωt)' = ω cos ωt, (cos ωt)' = −ω sin ωt, 1' = 0.
  m(n, n + 1) = m_w;
  m(n + 1, n) = -m_w;
  if (mode.entry.size() != 0 && (mode.entry.rows() != s || mode.entry.cols() != s ||
                                 !mode.entry.bottomRows(source_terms)
                                      .isApprox(Matrix::Identity(s, s).bottomRows(source_terms)))) {
    throw std::logic_error("a mode's entry does not fit the circuit's states or moves its sources");
  }
  m_m.push_back(m);
  m_guards.push_back(mode.guards);
  m_rates.emplace_back();
  m_series.emplace_back();
  for (const Row& g : mode.guards) {
    m_rates.back().push_back(g * m);
    // g M^j / j! for j = 0 .. 24: a guard's Taylor series, and its rate's.
    std::vector<Row> rows{g};
    for (int j = 1; j <= Series::most_terms; ++j) rows.push_back(rows.back() * m / j);
    m_series.back().push_back(std::move(rows));
  }
  m_entry.push_back(mode.entry.size() != 0 ? mode.entry : Matrix(Matrix::Identity(s, s)));
  m_keeps.push_back(m_entry.back().isIdentity(0));
  // A step over which no guard can cross 0 twice: short against the fastest
  // rate of the states and the sources' period. The rate is read from A
  // balanced, in states scaled alike: an inductor's current and a
  // capacitor's voltage differ in unit, and 1 / C beside 1 / L overstates
  // how fast they change by √(L / C).
  double scan = infinity;
  const double fastest = balanced(mode.a).cwiseAbs().rowwise().sum().maxCoeff();
  if (fastest > 0) scan = 0.25 / fastest;
  if (m_w != 0) scan = std::min(scan, 2 * std::numbers::pi / std::fabs(m_w) / 64);
  m_scan.push_back(scan);
  return modes() - 1;
}

Matrix Circuit::exp(int k, double t) const {
  Matrix e = (m_m[k] * t).exp();
  if (!e.allFinite()) {
    throw base::Failure("the circuit's solution over an interval is beyond what a double holds");
  }
  return e;
}

Vector Circuit::state(double t, const Vector& x) const {
  Vector z(size());
  z.head(m_n) = x;
  resync(t, z);
  return z;
}

void Circuit::resync(double t, Vector& z) const {
  // DC sources alone are constant: sin 0 and cos 0, without calling them.
  z(m_n) = m_w == 0 ? 0.0 : std::sin(m_w * t);
  z(m_n + 1) = m_w == 0 ? 1.0 : std::cos(m_w * t);
  z(m_n + 2) = 1;
}

std::vector<Piece> trace(const Circuit& c, const Rules& rules, double t0, double t1, int mode,
                         const Vector& x0, const base::Control& control) {
  std::vector<Piece> pieces;
  Propagator advance(c);
  Vector next(c.size()), before(c.size());
  double t = t0;
  int k = mode;
  Vector z = c.state(t0, x0);
  // A timed event at t0 itself (a gate edge at the start of a period) acts
  // at once; the states start as the mode holds them.
  if (rules.timed && rules.timed(std::nextafter(t0, -infinity)) == t0) {
    k = rules.next(k, -1, t0, z);
  }
  c.enter(k, z);
  pieces.push_back({t, k, z, -1});
  int together = 0;
  for (std::size_t steps = 1; t < t1; ++steps) {
    if (steps % 256 == 0) control.check();
    const double tn = std::min(t1, rules.timed ? rules.timed(t) : infinity);
    const Found f = first_event(c, advance, k, t, z, tn, control);
    int guard = f.guard;
    double te = f.t;
    if (guard < 0) {
      if (!(tn < t1)) break;
      te = tn;
    }
    advance.apply(k, te - t, z, next);
    z.swap(next);
    c.resync(te, z);
    together = te == t ? together + 1 : 0;
    if (together > 16) {
      throw base::Failure("the circuit's switches could not settle at one instant");
    }
    t = te;
    k = rules.next(k, guard, t, z);
    if (!c.keeps(k)) {
      before = z;
      c.enter(k, z);
      if (t > t0) check_joined(c, k, before, z, t);
    }
    if (pieces.back().t0 == t) {
      // Events at one instant: the last mode holds from it.
      pieces.back().mode = k;
      pieces.back().z0 = z;
    } else {
      pieces.push_back({t, k, z, guard});
    }
  }
  return pieces;
}

std::vector<Piece> pieces_over(const Circuit& c, const Rules& rules, double period, double end,
                               int mode, const Vector& x, bool periodic,
                               const base::Control& control) {
  if (!periodic) return trace(c, rules, 0, end, mode, x, control);
  return repeated(c, trace(c, rules, 0, period, mode, x, control), 0, period, end + period);
}

Traced traced_run(const Circuit& c, const Rules& rules, double tt, double h, std::size_t series,
                  double period, bool periodic,
                  const std::function<std::pair<int, Vector>()>& start,
                  const base::Control& control) {
  const std::size_t n = grid_size(tt, h);
  check_memory(n, series);
  // The trace (one thread, from rest) moves the meter once it is done.
  control.expect(3 * std::uint64_t{n});
  Traced out{time_grid(tt, h, control), {}};
  const auto [mode, x] = start();
  const double end = n > 0 ? out.time[n - 1] : 0;
  out.pieces = pieces_over(c, rules, period, end, mode, x, periodic, control);
  control.add(n);
  return out;
}

std::vector<Piece> repeated(const Circuit& c, const std::vector<Piece>& period_pieces, double t0,
                            double period, double t1) {
  std::vector<Piece> out;
  for (double k = 0;; ++k) {
    const double shift = k * period;
    if (t0 + shift >= t1 && !out.empty()) break;
    for (const Piece& p : period_pieces) {
      if (p.t0 + shift >= t1 && !out.empty()) break;
      Piece q = p;
      q.t0 = p.t0 + shift;
      c.resync(q.t0, q.z0);
      out.push_back(std::move(q));
    }
  }
  return out;
}

namespace {

// The outputs one walk of the samples writes; sample() splits more.
constexpr std::size_t most_outputs = 8;

// Σ a_j b_j summed pairwise, a tree of additions N deep in log₂ N rather
// than a chain of N.
template <int N>
double tree_dot(const std::array<double, N>& a, const std::array<double, N>& b) {
  std::array<double, N> p;
#pragma GCC unroll 9
  for (int j = 0; j < N; ++j) p[j] = a[j] * b[j];
#pragma GCC unroll 4
  for (int width = 1; width < N; width *= 2) {
#pragma GCC unroll 9
    for (int j = 0; j + width < N; j += 2 * width) p[j] += p[j + width];
  }
  return p[0];
}

// The walk of sample() for a circuit of N = states + 3 terms, known at
// compile time: a sample costs the states' rows of one step's product
// (laid out column by column, so that a column's products do not wait on
// each other) and a pairwise dot product an output, over plain arrays the
// compiler unrolls.
template <int N>
void sample_sized(const Circuit& c, const std::vector<Piece>& pieces, double h, std::size_t first,
                  std::size_t last, const std::vector<std::vector<Row>>& outputs,
                  const std::vector<double*>& out, const base::Control& control) {
  constexpr int n = N - source_terms;
  const std::size_t count = outputs.size();
  // step[mode][col][r]: e^{M h}'s state rows; lines[mode][o]: the outputs.
  using Step = std::array<std::array<double, n>, N>;
  using Lines = std::array<std::array<double, N>, most_outputs>;
  const auto modes = static_cast<std::size_t>(c.modes());
  std::vector<Step> step(modes);
  std::vector<bool> stepped(modes, false);
  std::vector<Lines> lines(modes);
  for (std::size_t k = 0; k < modes; ++k) {
    for (std::size_t o = 0; o < count; ++o) {
      for (int col = 0; col < N; ++col) lines[k][o][col] = outputs[o][k](col);
    }
  }
  // An event within rounding of a sample (a gate edge k T computed apart
  // from the grid's i h) is at it: the sample is the new mode's.
  const double tie = 1e-9 * h;
  std::size_t j = 0;
  const double start = static_cast<double>(first) * h;
  while (j + 1 < pieces.size() && pieces[j + 1].t0 <= start + tie) ++j;
  std::array<double, N> z{};
  const double w = c.w();
  // The sources of two samples at a time: sin and cos of ω t, to 1 ulp.
  SinCosPair sources{{0, 0}, {1, 1}};
  // Steps from the last sample taken afresh from its piece's start: a
  // product of many steps would gather their rounding (an undamped
  // oscillator's by 10⁻¹⁶ a step), one exponential over the whole time
  // does not.
  constexpr int fresh_every = 256;
  int steps = fresh_every;
  // Those fresh starts fall at the same few times into each period's
  // pieces: their exponentials are kept.
  Propagator advance(c);
  for (std::size_t i = first; i < last; ++i) {
    if ((i - first) % 65536 == 65535) control.check();
    const double t = static_cast<double>(i) * h;
    while (j + 1 < pieces.size() && pieces[j + 1].t0 <= t + tie) {
      ++j;
      steps = fresh_every;
    }
    const Piece& p = pieces[j];
    const auto mode = static_cast<std::size_t>(p.mode);
    if (steps == fresh_every) {
      const Vector fresh = advance(p.mode, t - p.t0, p.z0);
      for (int r = 0; r < n; ++r) z[r] = fresh(r);
      steps = 0;
    } else {
      ++steps;
      if (!stepped[mode]) {
        const Matrix e = c.exp(p.mode, h);
        for (int col = 0; col < N; ++col) {
          for (int r = 0; r < n; ++r) step[mode][col][r] = e(r, col);
        }
        stepped[mode] = true;
      }
      const Step& e = step[mode];
      std::array<double, n> next{};
#pragma GCC unroll 9
      for (int col = 0; col < N; ++col) {
        for (int r = 0; r < n; ++r) next[r] += e[col][r] * z[col];
      }
      for (int r = 0; r < n; ++r) z[r] = next[r];
    }
    if (w != 0) {
      const bool even = (i - first) % 2 == 0;
      if (even) sources = sincos2(w * t, w * static_cast<double>(i + 1) * h);
      z[n] = even ? sources.sin.first : sources.sin.second;
      z[n + 1] = even ? sources.cos.first : sources.cos.second;
    } else {
      z[n] = 0;
      z[n + 1] = 1;
    }
    z[n + 2] = 1;
    const Lines& l = lines[mode];
    for (std::size_t o = 0; o < count; ++o) out[o][i - first] = tree_dot<N>(l[o], z);
  }
}

}  // namespace

void sample(const Circuit& c, const std::vector<Piece>& pieces, double h, std::size_t first,
            std::size_t last, const std::vector<std::vector<Row>>& outputs,
            const std::vector<double*>& out, const base::Control& control) {
  if (first >= last || pieces.empty()) return;
  if (outputs.size() > most_outputs) {
    for (std::size_t o = 0; o < outputs.size(); o += most_outputs) {
      const std::size_t e = std::min(outputs.size(), o + most_outputs);
      sample(c, pieces, h, first, last, {outputs.begin() + o, outputs.begin() + e},
             {out.begin() + o, out.begin() + e}, control);
    }
    return;
  }
  switch (c.size()) {
    case 4:
      return sample_sized<4>(c, pieces, h, first, last, outputs, out, control);
    case 5:
      return sample_sized<5>(c, pieces, h, first, last, outputs, out, control);
    case 6:
      return sample_sized<6>(c, pieces, h, first, last, outputs, out, control);
    case 7:
      return sample_sized<7>(c, pieces, h, first, last, outputs, out, control);
    case 8:
      return sample_sized<8>(c, pieces, h, first, last, outputs, out, control);
    default:
      static_assert(most_states + source_terms == 9);
      return sample_sized<9>(c, pieces, h, first, last, outputs, out, control);
  }
}

Periodic periodic(const Circuit& c, const Rules& rules, double t0, double period, int mode,
                  const Vector& x0, const base::Control& control, int iterations) {
  const int n = c.states();
  Periodic out;
  out.mode = mode;
  out.x = x0;
  std::vector<double> times;
  std::vector<int> modes;
  double last_step = 0;
  for (int it = 1; it <= iterations; ++it) {
    control.check();
    out.iterations = it;
    const std::vector<Piece> pieces = trace(c, rules, t0, t0 + period, out.mode, out.x, control);
    // The period as an affine map of the states at its start, for these
    // modes and event times: its matrix, by the chain rule through each
    // piece and each event.
    Matrix phi = c.entry(pieces.front().mode);
    double scale = 0;
    Vector end;
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      const Piece& p = pieces[j];
      const double stop = j + 1 < pieces.size() ? pieces[j + 1].t0 : t0 + period;
      const Matrix e = c.exp(p.mode, stop - p.t0);
      phi = e * phi;
      end = e * p.z0;
      scale = std::max(scale, p.z0.head(n).cwiseAbs().maxCoeff());
      if (j + 1 == pieces.size()) break;
      // The event that ends this piece: the next mode's entry, and where a
      // guard g met 0 the time it meets it moves with the state, by
      // −g·δz / g·f: S = E + (f⁺ − E f⁻) g / (g · f⁻).
      const Piece& q = pieces[j + 1];
      const Matrix& entry = c.entry(q.mode);
      Matrix jump = entry;
      if (q.cause >= 0) {
        const Row& g = c.guards(p.mode)[static_cast<std::size_t>(q.cause)];
        const Vector before = c.m(p.mode) * end;
        const Vector after = c.m(q.mode) * (entry * end);
        const double rate = g.dot(before);
        if (rate != 0 && std::isfinite(1 / rate)) {
          jump += (after - entry * before) * (g / rate);
        }
      }
      phi = jump * phi;
    }
    const Eigen::FullPivLU<Matrix> lu(Matrix::Identity(n, n) - phi.topLeftCorner(n, n));
    // Newton's step on x(T) − x(0) = 0; a map that does not contract some
    // state (nothing flows for the whole period): what the period leaves.
    const Vector x =
        lu.isInvertible() ? Vector(out.x + lu.solve(end.head(n) - out.x)) : Vector(end.head(n));
    std::vector<double> now_times;
    std::vector<int> now_modes;
    for (const Piece& p : pieces) {
      now_times.push_back(p.t0);
      now_modes.push_back(p.mode);
    }
    const int last = pieces.back().mode;
    bool same = now_modes == modes && last == out.mode;
    for (std::size_t j = 0; same && j < times.size(); ++j) {
      same = std::fabs(now_times[j] - times[j]) <= 1e-12 * period;
    }
    scale = std::max(scale, x.cwiseAbs().maxCoeff());
    const double step = (x - out.x).cwiseAbs().maxCoeff();
    // Settled to 10⁻¹²; or, where the map barely contracts (a capacitor
    // whose R C is 10⁴ periods: I − Φ nearly singular, the rounding of a
    // period's trace amplified by it), at rounding's floor: the modes the
    // same, Newton's step no longer shrinking, and under 10⁻⁹ of the states.
    const bool floor =
        now_modes == modes && last == out.mode && step > 0.5 * last_step && step <= 1e-9 * scale;
    last_step = step;
    same = (same && step <= 1e-12 * scale) || floor;
    times = std::move(now_times);
    modes = std::move(now_modes);
    out.x = x;
    out.mode = last;
    if (same) {
      out.converged = true;
      return out;
    }
  }
  return out;
}

}  // namespace sim::linear

namespace sim::linear {

std::vector<PeriodStats> period_stats(const Circuit& c, const std::vector<Piece>& pieces, double t0,
                                      double period, const std::vector<std::vector<Row>>& outputs,
                                      int orders, const base::Control& control) {
  const std::size_t count = outputs.size();
  std::vector<PeriodStats> out(count);
  std::vector<double> sum(count, 0), squares(count, 0);
  std::vector<std::vector<double>> ca(count, std::vector<double>(orders + 1, 0.0)), cb = ca;
  // Where each output is largest and smallest: the value, and the piece
  // and time, to refine.
  struct Extreme {
    double value;
    std::size_t piece;
    double t;
  };
  std::vector<Extreme> high(count, {-infinity, 0, 0}), low(count, {infinity, 0, 0});
  const double w = 2 * std::numbers::pi / period, end_time = t0 + period;
  // 288 pieces a period: order 40 turns by under 0.9 rad over each.
  const double longest = period / 288;
  std::vector<double> cosines(orders + 1), sines(orders + 1);
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    control.check();
    const Piece& p = pieces[j];
    const double a = std::max(p.t0, t0);
    const double b = std::min(j + 1 < pieces.size() ? pieces[j + 1].t0 : end_time, end_time);
    if (!(b > a)) continue;
    const double subs = std::ceil((b - a) / longest);
    const double d = (b - a) / subs;
    const Matrix step = c.exp(p.mode, d);
    std::vector<Matrix> nodes;
    for (int k = 0; k < 8; ++k) nodes.push_back(c.exp(p.mode, d / 2 * (1 + detail::gauss8_x[k])));
    Vector z = c.exp(p.mode, a - p.t0) * p.z0, y(c.size());
    auto extremes = [&](double t, const Vector& at) {
      for (std::size_t o = 0; o < count; ++o) {
        const double v = outputs[o][static_cast<std::size_t>(p.mode)].dot(at);
        if (v > high[o].value) high[o] = {v, j, t};
        if (v < low[o].value) low[o] = {v, j, t};
      }
    };
    extremes(a, z);
    for (double s = 0; s < subs; ++s) {
      const double x = a + s * d;
      for (int k = 0; k < 8; ++k) {
        y.noalias() = nodes[static_cast<std::size_t>(k)] * z;
        const double t = x + d / 2 * (1 + detail::gauss8_x[k]), wgt = d / 2 * detail::gauss8_w[k];
        const double cs = std::cos(w * (t - t0)), sn = std::sin(w * (t - t0));
        // cos hθ and sin hθ by the angle-sum recurrence.
        double ch = 1, sh = 0;
        for (int h = 1; h <= orders; ++h) {
          const double next_c = ch * cs - sh * sn;
          sh = sh * cs + ch * sn;
          ch = next_c;
          cosines[h] = ch;
          sines[h] = sh;
        }
        for (std::size_t o = 0; o < count; ++o) {
          const double v = outputs[o][static_cast<std::size_t>(p.mode)].dot(y);
          sum[o] += wgt * v;
          squares[o] += wgt * v * v;
          for (int h = 1; h <= orders; ++h) {
            ca[o][h] += wgt * v * cosines[h];
            cb[o][h] += wgt * v * sines[h];
          }
        }
        extremes(t, y);
      }
      z = step * z;
      c.resync(x + d, z);
    }
    extremes(b, z);
  }
  for (std::size_t o = 0; o < count; ++o) {
    PeriodStats& s = out[o];
    s.mean = sum[o] / period;
    s.rms = std::sqrt(std::max(0.0, squares[o] / period));
    s.a.assign(orders + 1, 0.0);
    s.b.assign(orders + 1, 0.0);
    for (int h = 1; h <= orders; ++h) {
      s.a[h] = 2 * ca[o][h] / period;
      s.b[h] = 2 * cb[o][h] / period;
    }
    // Each extreme refined around where the nodes found it, within its
    // piece: golden-section search on the exact solution.
    for (int side : {1, -1}) {
      const Extreme& e = side > 0 ? high[o] : low[o];
      const Piece& p = pieces[e.piece];
      const double a = std::max(p.t0, t0);
      const double b =
          std::min(e.piece + 1 < pieces.size() ? pieces[e.piece + 1].t0 : end_time, end_time);
      const double reach = longest / 8;
      const double lo = std::max(a, e.t - reach), hi = std::min(b, e.t + reach);
      const Row& r = outputs[o][static_cast<std::size_t>(p.mode)];
      auto f = [&](double t) { return side * r.dot(c.exp(p.mode, t - p.t0) * p.z0); };
      const double best = std::max(side * e.value, detail::golden_max(f, lo, hi, 80));
      (side > 0 ? s.max : s.min) = side * best;
    }
  }
  return out;
}

SupplyCurrent supply_of(const PeriodStats& s) {
  SupplyCurrent out;
  out.mean = s.mean;
  out.rms = s.rms;
  out.peak = std::max(std::fabs(s.max), std::fabs(s.min));
  const int orders = std::min<int>(SupplyCurrent::orders, static_cast<int>(s.a.size()) - 1);
  for (int h = 1; h <= orders; ++h) {
    out.a[h] = s.a[h];
    out.b[h] = s.b[h];
  }
  return out;
}

}  // namespace sim::linear
