#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "sim/converter.h"
#include "sim/load.h"
#include "sim/memory.h"
#include "sim/parse.h"
#include "sim/period_sums.h"
#include "sim/sine.h"
#include "sim/waveforms.h"

namespace sim {
namespace {

using detail::finish;
using detail::integrate;
using detail::Sums;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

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
  // The supply gives the load's current while the switch is on.
  integrate(0, ton, 0, m_tau, T / 72, [&](double u, double wgt) {
    const auto [vo, i] = sample(true, x, m_tau > 0 ? std::exp(-u / m_tau) : 0);
    sum.add(vo, i, wgt);
    sum.is += wgt * i;
    sum.is2 += wgt * i * i;
  });
  const double end = std::min(T, ton + (m_tau == 0 ? 0 : m_dies_after));
  integrate(ton, end, ton, m_tau, T / 72, [&](double u, double wgt) {
    const auto [vo, i] = sample(false, x, m_tau > 0 ? std::exp(-(u - ton) / m_tau) : 0);
    sum.add(vo, i, wgt);
  });
  if (T > end) sum.idle(m_load.e, T - end);
  finish(out, sum, T, m_load);
  out.supply.mean = sum.is / T;
  out.supply.rms = std::sqrt(sum.is2 / T);
  // While on, the current runs monotonically towards (V - E) / R: its
  // largest value is at one end.
  if (m_flows) out.supply.peak = std::max(std::fabs(out.i_min), std::fabs(out.i_max));
  return out;
}

}  // namespace

SteadyState chopper_steady_state(double v, double f2, double d, const Load& load) {
  return Chopper(v, f2, d, load).report();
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
