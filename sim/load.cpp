#include "sim/load.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "sim/converter.h"
#include "sim/grid_walk.h"
#include "sim/memory.h"
#include "sim/parse.h"
#include "sim/phase_trace.h"
#include "sim/repeat.h"
#include "sim/simulate.h"
#include "sim/sine.h"

namespace sim {
namespace {

using detail::Phase;
using detail::Start;
using detail::Stretch;
using detail::stretches_per_period;
using detail::Trace;

// Refuses a supply the 10 µs grid cannot follow: one of no period, or one
// that leaves fewer than two samples to each of its `pulses` pulses a
// period. `what` is what cannot be followed, `each` what a pulse is called.
void check_supply(double f1, double pulses, const std::string& what, const char* each) {
  if (f1 == 0) {
    throw ZeroFrequency("the supply frequency is 0 Hz, so the supply has no period");
  }
  if (std::fabs(f1) * phase_control_step >= 0.5 / pulses) {
    throw ZeroFrequency(what + " cannot be followed at a supply frequency of " + number(f1) +
                        " Hz: the 10 \u00b5s grid leaves fewer than two samples per " + each);
  }
}

// The memory of a trace of `per_period` stretches a period over tt seconds,
// in waveforms of n samples.
std::size_t trace_series(double tt, double f1, double per_period, std::size_t n) {
  const double periods = std::max(0.0, tt) * std::fabs(f1) + 2;
  const double bytes = periods * per_period * sizeof(Stretch);
  return static_cast<std::size_t>(std::ceil(bytes / (std::max<double>(1, n) * sizeof(double))));
}

// The current's extinctions up to the last sample, kept for the figure's
// marks where they are few enough to draw; the trace runs on to the period
// after the last sample, and what it found there is not on the grid.
void keep_marks(LoadResult& result, const std::vector<double>& extinctions, double last_t) {
  const auto shown = std::upper_bound(extinctions.begin(), extinctions.end(), last_t);
  if (static_cast<std::size_t>(shown - extinctions.begin()) <= LoadResult::max_marks) {
    result.extinctions.assign(extinctions.begin(), shown);
  }
}

// Walks the samples [first, last) of the grid of a trace made by ph:
// put(i, stretch, sin ωt, cos ωt, decay), with decay the factor
// e^(−(t − t0) / τ) of the stretch's exponential (0 where no current flows,
// or without inductance).
template <typename Put>
void walk_trace(const Phase& ph, const std::vector<Stretch>& stretches, std::size_t first,
                std::size_t last, Put put) {
  constexpr double h = phase_control_step;
  const double tau = ph.tau(), tol = ph.tolerance();
  // The stretch of the first sample; later samples move on from it.
  auto it =
      std::upper_bound(stretches.begin(), stretches.end(), static_cast<double>(first) * h + tol,
                       [](double x, const Stretch& st) { return x < st.t0; });
  std::size_t j =
      it == stretches.begin() ? 0 : static_cast<std::size_t>(it - stretches.begin()) - 1;
  auto stretch_of = [&](double t) {
    while (j + 1 < stretches.size() && stretches[j + 1].t0 <= t + tol) ++j;
    return stretches[j];
  };
  auto exponent = [&](const Stretch& st, double t) {
    return st.dev >= 0 ? -(t - st.t0) / tau : -std::numeric_limits<double>::infinity();
  };
  walk_grid<Trig::sine_cosine>(
      h, ph.w(), first, last,
      [&](std::size_t i, double t0, double t1, SinePair sn, SinePair cs) {
        const Stretch s0 = stretch_of(t0);
        const Stretch s1 = stretch_of(t1);
        // No inductance, no exponential: its factor is 0.
        const SinePair ex = tau > 0 ? exp2(exponent(s0, t0), exponent(s1, t1)) : SinePair{0, 0};
        put(i, s0, sn.first, cs.first, ex.first);
        put(i + 1, s1, sn.second, cs.second, ex.second);
      },
      [&](std::size_t i, double t, double sn, double cs) {
        const Stretch s0 = stretch_of(t);
        put(i, s0, sn, cs, tau > 0 ? exp2(exponent(s0, t), 0).first : 0.0);
      });
}

}  // namespace

std::shared_ptr<const LoadResult> steady_of(int s, const Settings& in) {
  const ConverterSpec* c = converter(s);
  return c ? steady_of(*c, in) : nullptr;
}

std::shared_ptr<const LoadResult> steady_of(const ConverterSpec& c, const Settings& in) {
  if (!c.steady) return nullptr;
  // No period to be steady over.
  if (c.dc_supply ? !(in.f2 > 0) : in.f1 == 0) return nullptr;
  auto out = std::make_shared<LoadResult>();
  out->load = load_of(in);
  out->steady = c.steady(in, out->load);
  // Values beyond what a double holds say nothing.
  const SteadyState& st = out->steady;
  for (double x : {st.v_rms, st.i_rms, st.p_load, st.power_factor}) {
    if (!std::isfinite(x)) return nullptr;
  }
  return out;
}

bool ripple_free_set(const FormTexts& form) {
  const Entry* e = form_entry("idc");
  if (!e) return false;
  return parse_real(text_of(form, *e)).value_or(0) > 0;
}

SteadyState phase_steady_state(SecondHalf second, double v, double f1, double a, const Load& load,
                               const base::Control& control) {
  const Phase ph(second, v, f1, a, load, control);
  return ph.report(ph.steady());
}

Waveforms phase_control_load(SecondHalf second, double v, double f1, double a, double tt,
                             const Load& load, bool steady_start, const base::Control& control) {
  const std::size_t n = grid_size(tt, phase_control_step);
  check_supply(f1, 1, "the load current", "period");
  // The bridge's supply current (±i by the conducting pair) is a series of
  // its own; the others' is the load current itself.
  const bool bridge = second == SecondHalf::inverted;
  check_memory(n, (bridge ? 6 : 5) + trace_series(tt, f1, stretches_per_period, n));
  control.expect(2 * std::uint64_t{n});
  Waveform time = time_grid(tt, phase_control_step, control);

  const Phase ph(second, v, f1, a, load, control);
  const Phase::Steady steady = ph.steady();
  auto result = std::make_shared<LoadResult>();
  result->load = load;
  result->steady_start = steady_start;
  result->steady = ph.report(steady);
  const double end = n == 0 ? 0 : time[n - 1] + ph.period();
  Trace tr = ph.trace(0, end, steady_start ? steady.start : Start{});
  keep_marks(*result, tr.extinctions, n == 0 ? -1.0 : time[n - 1]);

  const double p = 2 / f1;
  const double peak = v * std::numbers::sqrt2;
  const double kf = ph.kf(), ct = std::cos(ph.theta()), st = std::sin(ph.theta());
  const double ie = load.e / load.r;
  const std::vector<Stretch>& stretches = tr.stretches;

  Waveform angle(n), input(n), output(n), current(n), supply(bridge ? n : 0);
  base::parallel_for(
      n,
      [&](std::size_t first, std::size_t last) {
        const Ramp angle_of(p, 360);
        walk_trace(ph, stretches, first, last,
                   [&](std::size_t i, const Stretch& s, double sine, double cosine, double decay) {
                     const double x = peak * sine;
                     angle[i] = angle_of(time[i]);
                     input[i] = x;
                     if (s.dev < 0) {
                       output[i] = load.e;
                       current[i] = 0;
                       if (bridge) supply[i] = 0;
                       return;
                     }
                     const double pd = ph.p(s.dev), q = ph.q(s.dev);
                     output[i] = pd * x;
                     const double c = pd * kf * (sine * ct - cosine * st) - ie + s.a * decay;
                     current[i] = q * std::max(0.0, q * c);
                     // The pair that gives the load −v draws −i from the supply.
                     if (bridge) supply[i] = pd * current[i];
                   });
      },
      control);

  Waveforms out{share(std::move(time)),
                {share(std::move(angle)), share(std::move(input)), share(std::move(output)),
                 share(std::move(current))},
                {}};
  if (bridge) out.amplitudes.push_back(share(std::move(supply)));
  out.load = std::move(result);
  return out;
}

SteadyState bridge_steady_state(double v, double f1, double a, const Load& load,
                                const base::Control& control) {
  const Phase ph(Phase::SixPulse{}, v, f1, a, load, control);
  return ph.report(ph.steady());
}

Waveforms three_phase_bridge(double v, double f1, double a, double tt, const Load& load,
                             bool with_current, bool steady_start, const base::Control& control) {
  const std::size_t n = grid_size(tt, phase_control_step);
  check_supply(f1, 6, "the bridge", "pulse");
  // A firing and an extinction for each pair per period, and a spare.
  check_memory(n, (with_current ? 8 : 6) + trace_series(tt, f1, 13, n));
  control.expect(std::uint64_t{n});
  constexpr double h = phase_control_step;
  // A resistor has no transient, nor has a run from the steady state: then
  // every series repeats each supply period.
  const std::size_t m =
      steady_start || !with_current ? repeat_length({1 / (std::fabs(f1) * h)}, n) : 0;
  const std::size_t computed = computed_samples(n, m);
  Waveform time(n);
  for (std::size_t i = 0; i < computed; ++i) time[i] = static_cast<double>(i) * h;  // as time_grid

  const Phase ph(Phase::SixPulse{}, v, f1, a, load, control);
  const Phase::Steady steady = ph.steady();
  std::shared_ptr<LoadResult> result;
  if (with_current) {
    result = std::make_shared<LoadResult>();
    result->load = load;
    result->steady_start = steady_start;
    result->steady = ph.report(steady);
  }
  const double last_t = n == 0 ? -1.0 : static_cast<double>(n - 1) * h;  // as time_grid
  const double end = n == 0 ? 0 : last_t + ph.period();
  // A resistor has no transient: its waveforms are periodic from the start.
  Trace tr = ph.trace(0, end, steady_start || !with_current ? steady.start : Start{});
  if (result) keep_marks(*result, tr.extinctions, last_t);

  const double p = 2 / f1;
  const double vm = v * std::numbers::sqrt2;
  const double ie = load.e / load.r;
  // sin(ωt ∓ 120°) from sin ωt and cos ωt.
  const double c120 = -0.5, s120 = std::sqrt(3.0) / 2;
  // Each pair's voltage and forced current as sin ωt and cos ωt times
  // constants: g Vm sin(ωt + φ) and g kf sin(ωt + φ − θ) − E/R.
  struct Pair {
    double vs, vc, is, ic, ia;
  };
  std::vector<Pair> pairs;
  for (int d = 0; ph.fires_ever() && d < 6; ++d) {
    const double g = ph.gain(d), phi = ph.shift(d), th = ph.theta();
    pairs.push_back({g * vm * std::cos(phi), g * vm * std::sin(phi),
                     g * ph.kf() * std::cos(phi - th), g * ph.kf() * std::sin(phi - th), ph.ia(d)});
  }
  const std::vector<Stretch>& stretches = tr.stretches;

  Waveform angle(n), va(n), vb(n), vc(n), output(n);
  Waveform current(with_current ? n : 0), supply_a(with_current ? n : 0);
  base::parallel_for(
      computed,
      [&](std::size_t first, std::size_t last) {
        const Ramp angle_of(p, 360);
        walk_trace(ph, stretches, first, last,
                   [&](std::size_t i, const Stretch& st, double sn, double cs, double decay) {
                     angle[i] = angle_of(time[i]);
                     va[i] = vm * sn;
                     vb[i] = vm * (sn * c120 - cs * s120);
                     vc[i] = vm * (sn * c120 + cs * s120);
                     double flowing = 0, ia = 0;
                     if (st.dev < 0) {
                       output[i] = load.e;
                     } else {
                       const Pair& pr = pairs[static_cast<std::size_t>(st.dev)];
                       output[i] = pr.vs * sn + pr.vc * cs;
                       flowing = std::max(0.0, pr.is * sn + pr.ic * cs - ie + st.a * decay);
                       ia = pr.ia;
                     }
                     if (with_current) {
                       current[i] = flowing;
                       supply_a[i] = ia * flowing;
                     }
                   });
      },
      control);
  repeat(time, h, {&angle, &va, &vb, &vc, &output, &current, &supply_a}, m, control);

  Waveforms out{share(std::move(time)),
                {share(std::move(angle)), share(std::move(va)), share(std::move(vb)),
                 share(std::move(vc)), share(std::move(output))},
                {},
                m};
  if (with_current) {
    out.amplitudes.push_back(share(std::move(current)));
    out.amplitudes.push_back(share(std::move(supply_a)));
  }
  out.load = std::move(result);
  return out;
}

}  // namespace sim
