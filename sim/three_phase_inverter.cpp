#include "sim/three_phase_inverter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "sim/converter.h"
#include "sim/grid_walk.h"
#include "sim/memory.h"
#include "sim/repeat.h"

namespace sim {
namespace {

constexpr double h = sine_pwm_step;
const double half_sqrt3 = std::sqrt(3.0) / 2;

// One sample of the modulator: carrier, references, zero-sequence signal
// and which legs are up.
struct Legs {
  double carrier = 0, zero = 0;
  double ref[3] = {0, 0, 0};
  bool up[3] = {false, false, false};
};

class Modulator {
 public:
  explicit Modulator(const InverterInput& in)
      : m_w(2 * std::numbers::pi * in.f), m_fc(in.fc), m_m(in.m), m_mod(in.modulation) {}

  double w() const { return m_w; }

  // The sample at time t, given sin ωt and cos ωt: the other phases'
  // sines follow by the angle-sum identities.
  Legs at(double t, double s, double c) const {
    Legs out;
    const double unit[3] = {s, -0.5 * s - half_sqrt3 * c, -0.5 * s + half_sqrt3 * c};
    if (m_mod == Modulation::six_step) {
      // A reference at its zero (a tie) goes the way it crosses: up where it
      // rises, down where it falls. So each leg is up for exactly half the
      // samples of a period, however the grid meets the crossings.
      const double slope[3] = {c, -0.5 * c + half_sqrt3 * s, -0.5 * c - half_sqrt3 * s};
      for (int k = 0; k < 3; ++k) {
        out.ref[k] = unit[k];
        out.up[k] = ties(unit[k], 0, 1) ? slope[k] > 0 : unit[k] > 0;
      }
      return out;
    } else {
      const double u = m_fc * t - std::floor(m_fc * t);
      out.carrier = u < 0.5 ? 4 * u - 1 : 3 - 4 * u;
      double q[3];
      for (int k = 0; k < 3; ++k) q[k] = m_m * unit[k];
      if (m_mod == Modulation::third_harmonic) {
        out.zero = m_m / 6 * (3 * s - 4 * s * s * s);  // sin 3ωt = 3 sin ωt − 4 sin³ ωt
      } else if (m_mod == Modulation::min_max) {
        out.zero = -0.5 * (std::max({q[0], q[1], q[2]}) + std::min({q[0], q[1], q[2]}));
      }
      for (int k = 0; k < 3; ++k) out.ref[k] = q[k] + out.zero;
    }
    // At or above the carrier: a reference a rounding error off it ties.
    for (int k = 0; k < 3; ++k) {
      out.up[k] = out.ref[k] >= out.carrier || ties(out.ref[k], out.carrier, 1);
    }
    return out;
  }

 private:
  double m_w, m_fc, m_m;
  Modulation m_mod;
};

// The pole voltages of the legs: vdc while up, 0 while down.
struct Poles {
  double a, b, c;
};
Poles poles(const Legs& l, double vdc) {
  return {l.up[0] ? vdc : 0, l.up[1] ? vdc : 0, l.up[2] ? vdc : 0};
}

// The voltage across the phase fed by pole x, the other two poles y and z,
// from the star's isolated neutral: x − (x + y + z) / 3.
double star_phase(double x, double y, double z) { return (2 * x - y - z) / 3; }

// The phase voltages v_an and v_bn.
struct Phases {
  double a, b;
};
Phases phase_voltages(const Legs& l, double vdc) {
  const Poles p = poles(l, vdc);
  return {star_phase(p.a, p.b, p.c), star_phase(p.b, p.a, p.c)};
}

// Samples per period of 1 / f on the grid; Failure below two.
std::size_t period_samples(double f) {
  const double n = std::round(1 / (std::fabs(f) * h));
  if (!(n >= 2)) {
    throw Failure("the output frequency " + number(f) +
                  " Hz leaves fewer than two samples a period on the 1 \u00b5s grid");
  }
  if (!(n <= 1e9)) {
    throw Failure(
        "the output frequency is so low that one period would need more than 10^9 "
        "samples to find the steady state");
  }
  return static_cast<std::size_t>(n);
}

// The circuit's period on the grid: the fewest output periods p / f that
// hold a whole number of carrier periods (six-step: one), in samples, and
// whether that is a whole number of samples, so that the sampled legs repeat
// exactly rather than to within a sample. A carrier with no common period
// within `most` samples fails, naming the switching frequency.
struct CircuitPeriod {
  std::size_t samples;
  bool exact;
  double seconds;
};
CircuitPeriod circuit_period(const InverterInput& in, std::size_t most) {
  const std::size_t one = period_samples(in.f);
  const double f = std::fabs(in.f), per_period = 1 / (f * h);
  if (in.modulation == Modulation::six_step) return {one, whole_number(per_period), 1 / f};
  const double ratio = std::fabs(in.fc) / f;
  for (std::size_t p = 1;
       static_cast<double>(p) * per_period <= static_cast<double>(most) || p == 1; ++p) {
    const double span = static_cast<double>(p) * per_period;
    if (whole_number(static_cast<double>(p) * ratio)) {
      if (!(span <= 1e9)) break;
      return {static_cast<std::size_t>(std::round(span)), whole_number(span),
              static_cast<double>(p) / f};
    }
  }
  throw EntryFault("the carrier (" + number(in.fc) + " Hz) and the output (" + number(in.f) +
                       " Hz) have no common period within " +
                       number(static_cast<double>(most) * h) +
                       " s, so the load's periodic steady state cannot be found; a carrier of a "
                       "whole number of times the output frequency has one",
                   "sf");
}

// One step of a phase current with the voltage v held: i' = a i + g v, with
// x = R h / L (infinite without L), a = e^(−x) and g = (1 − a) / R, the
// latter from expm1 so that it tends to h / L, not 0, as x goes below the
// rounding of 1.
struct Step {
  double x, a, g;
};
Step step_of(const Load& load) {
  const double x = load.l > 0 ? load.r * h / load.l : std::numeric_limits<double>::infinity();
  return {x, std::exp(-x), -std::expm1(-x) / load.r};
}

// (1 − e^(−y)) / y, which tends to 1 as y goes to 0.
double phi(double y) { return y == 0 ? 1 : -std::expm1(-y) / y; }

// The legs' states over the first n samples, bit k set while leg k is up:
// worked out once, on every core, for the period's two walks. A period too
// long to hold (below a quarter hertz) is worked out again, a block at a
// time, for each walk.
class LegStates {
 public:
  // With `given`, the states are set (set()) by whoever computes the legs
  // anyway, sample by sample as fill() would; n must then be at most held.
  LegStates(const Modulator& mod, double vdc, std::size_t n, bool given = false)
      : m_mod(mod), m_n(n) {
    for (unsigned bits = 0; bits < 8; ++bits) {
      Legs l;
      for (int k = 0; k < 3; ++k) l.up[k] = (bits >> k & 1u) != 0;
      m_phases[bits] = phase_voltages(l, vdc);
    }
    if (n <= held) {
      m_states.resize(n);
      if (!given) {
        base::parallel_for(n, [&](std::size_t first, std::size_t last) { fill(first, last); });
      }
    }
  }

  static constexpr std::size_t held = std::size_t{1} << 24;

  // The state of sample k < n: from any thread, one k each.
  void set(std::size_t k, const Legs& l) { m_states[k] = bits(l); }

  std::size_t size() const { return m_n; }

  // visit(k, phase voltages) for k = 0 .. n − 1, in order.
  template <typename Visit>
  void each(Visit visit) {
    each_state([&](std::size_t k, unsigned state) { visit(k, m_phases[state]); });
  }

  // visit(k, state) for k = 0 .. n − 1, in order; bit j of the state is set
  // while leg j is up.
  template <typename Visit>
  void each_state(Visit visit) {
    if (!m_states.empty()) {
      for (std::size_t k = 0; k < m_n; ++k) visit(k, m_states[k]);
      return;
    }
    constexpr std::size_t block = std::size_t{1} << 16;
    m_states.resize(block);
    for (std::size_t first = 0; first < m_n; first += block) {
      const std::size_t last = std::min(m_n, first + block);
      fill(first, last, first);
      for (std::size_t k = first; k < last; ++k) visit(k, m_states[k - first]);
    }
    m_states.clear();
  }

 private:
  static std::uint8_t bits(const Legs& l) {
    return static_cast<std::uint8_t>(l.up[0] | l.up[1] << 1 | l.up[2] << 2);
  }

  // Samples [first, last), stored from index first − offset, as the stored
  // run works them out.
  void fill(std::size_t first, std::size_t last, std::size_t offset = 0) {
    each_sample<Trig::sine_cosine>(h, m_mod.w(), first, last,
                                   [&](std::size_t i, double t, double s, double c) {
                                     m_states[i - offset] = bits(m_mod.at(t, s, c));
                                   });
  }

  const Modulator& m_mod;
  std::size_t m_n;
  Phases m_phases[8];
  std::vector<std::uint8_t> m_states;
};

// Phase currents a and b over a period from (ia, ib), each sample's voltage
// held over its step: visit(k, ia, ib, voltages) sees the current at the
// start of step k.
template <typename Visit>
void walk(LegStates& states, const Load& load, double ia, double ib, Visit visit) {
  const Step step = step_of(load);
  const double a = step.a, g = step.g;
  states.each([&](std::size_t k, const Phases& v) {
    visit(k, ia, ib, v);
    ia = a * ia + g * v.a;
    ib = a * ib + g * v.b;
  });
}

// The currents at t = 0 of the periodic steady state: the run from rest
// over one period ends at B, a period from i0 ends at a^N i0 + B, and the
// two starts agree where i0 = B / (1 − a^N).
//
// Where a^N is near 1 (R N h / L at most 1: little loss over a period) that
// ratio is worked out so that it keeps its precision as R goes to 0. Each
// phase voltage is vdc / 3 times a whole number q_k, and with x = R h / L,
// j = N − 1 − k and φ(y) = (1 − e^(−y)) / y,
//   i0 = (vdc / 3) φ(x) / φ(N x) (Q / (N R) − (h / (L N)) Σ j φ(j x) q_k),
// Q = Σ q_k summed exactly: the current's DC part Q / (N R) is there only
// when the period's mean voltage is not 0, and the rest tends to a finite
// limit where the other form divides rounding noise by a^N's distance from 1.
Phases steady_start_currents(LegStates& states, const Load& load, std::size_t n, double vdc) {
  const double count = static_cast<double>(n);
  const Step step = step_of(load);
  const double x = step.x;
  if (!(count * x <= 1)) {
    Phases end{0, 0};
    const double a = step.a, g = step.g;
    walk(states, load, 0, 0, [&](std::size_t k, double ia, double ib, const Phases& v) {
      if (k + 1 == n) end = {a * ia + g * v.a, a * ib + g * v.b};
    });
    const double an = std::pow(a, count);
    return {end.a / (1 - an), end.b / (1 - an)};
  }
  long long qa = 0, qb = 0;
  double sa = 0, sb = 0;
  states.each_state([&](std::size_t k, unsigned up) {
    const int u0 = up & 1u, u1 = up >> 1 & 1u, u2 = up >> 2 & 1u;
    const int a = 2 * u0 - u1 - u2, b = 2 * u1 - u0 - u2;
    qa += a;
    qb += b;
    const double j = static_cast<double>(n - 1 - k), w = j * phi(j * x);
    sa += w * a;
    sb += w * b;
  });
  const double scale = vdc / 3 * phi(x) / phi(count * x);
  const double dc = 1 / (count * load.r), ac = h / (load.l * count);
  // The sampled legs' mean phase voltage (a few ties off 0) over R alone.
  const double mean_v =
      vdc / 3 * static_cast<double>(std::max(std::llabs(qa), std::llabs(qb))) / count;
  if (!(mean_v / load.r <= 1e150)) {
    throw EntryFault("\"Resistance R in \u03a9\": " + number(load.r) +
                         " \u03a9 is too small for this load: the phase voltage's mean of " +
                         number(mean_v) +
                         " V over the circuit's period drives a current beyond "
                         "what can be computed through it",
                     "rload");
  }
  return {scale * (static_cast<double>(qa) * dc - ac * sa),
          scale * (static_cast<double>(qb) * dc - ac * sb)};
}

// The periodic steady state: the currents it starts a period with, and the
// figures of that period.
struct Periodic {
  Phases start;
  SteadyState figures;
};

// Over the period the states cover.
Periodic periodic(const InverterInput& in, LegStates& states, const Load& load,
                  const CircuitPeriod& period) {
  const std::size_t n = states.size();
  Periodic out;
  out.start = steady_start_currents(states, load, n, in.vdc);
  double i2 = 0, v2 = 0, vi = 0, im = 0, vm = 0;
  walk(states, load, out.start.a, out.start.b,
       [&](std::size_t, double ia, double, const Phases& v) {
         i2 += ia * ia;
         v2 += v.a * v.a;
         vi += v.a * ia;
         im += ia;
         vm += v.a;
       });
  const double count = static_cast<double>(n);
  SteadyState& st = out.figures;
  st.i_rms = std::sqrt(i2 / count);
  st.v_rms = std::sqrt(v2 / count);
  st.i_mean = im / count;
  st.v_mean = vm / count;
  st.conducts = st.i_rms > 0;
  st.continuous = st.conducts;
  // Three phases alike: the power into the load is three times phase a's.
  st.p_r = 3 * load.r * st.i_rms * st.i_rms;
  st.p_load = 3 * vi / count;
  st.power_factor = st.conducts && st.v_rms > 0 ? st.p_r / (3 * st.v_rms * st.i_rms) : 0;
  st.period = period.seconds;
  st.exact = period.exact;
  return out;
}

// How long a period the steady state looks for: the run's, or a few
// seconds' for a shorter run.
std::size_t steady_reach(std::size_t n) { return std::max(n, LegStates::held); }

void check_frequencies(const InverterInput& in) {
  if (in.f == 0) {
    throw ZeroFrequency("the output frequency is 0 Hz, so the references have no period", "freq");
  }
  if (in.fc == 0 && in.modulation != Modulation::six_step) {
    throw ZeroFrequency("the switching frequency is 0 Hz, so the carrier has no period", "sf");
  }
}

}  // namespace

Waveforms three_phase_inverter(const InverterInput& in, const Load* load, bool steady_start,
                               const base::Control& control, const Waveforms* same_carrier) {
  const std::size_t n = grid_size(in.tt, h);
  check_memory(n, 11 + (load ? 3 : 0));
  check_frequencies(in);
  const Modulator mod(in);
  // With a load, its steady state walks the legs' states over one period of
  // the circuit (whose length fails first where the grid cannot hold it).
  const std::optional<CircuitPeriod> circuit =
      load ? std::optional(circuit_period(in, steady_reach(n))) : std::nullopt;
  const std::size_t period = circuit ? circuit->samples : 0;
  control.expect((load ? 2 : 1) * std::uint64_t{n});
  // The modulator repeats every common period of its references and carrier.
  std::size_t m = 0;
  if (in.modulation == Modulation::six_step) {
    m = repeat_length({1 / (std::fabs(in.f) * h)}, n);
  } else {
    m = repeat_length({1 / (std::fabs(in.f) * h), 1 / (std::fabs(in.fc) * h)}, n);
  }
  const std::size_t computed = computed_samples(n, m);
  // The pass below works the legs out sample by sample over `computed`: a
  // period within it gives the steady state its states, not worked out again.
  std::optional<LegStates> legs;
  const bool legs_from_pass = load && period <= computed && period <= LegStates::held;
  if (load) legs.emplace(mod, in.vdc, period, legs_from_pass);
  // The grid and the carrier of a run on the same span and carrier are
  // taken, not written again.
  const bool taken = same_carrier && same_carrier->time && same_carrier->time->size() == n &&
                     same_carrier->amplitude(1) && same_carrier->amplitude(1)->size() == n;
  Waveform time(taken ? 0 : n), carrier(taken ? 0 : n);
  Waveform ra(n), rb(n), rc(n), zero(n), pa(n), pb(n), pc(n), vab(n), van(n);
  auto put = [&](std::size_t i, double t, double s, double c) {
    const Legs l = mod.at(t, s, c);
    if (legs_from_pass && i < period) legs->set(i, l);
    if (!taken) {
      time[i] = t;
      carrier[i] = l.carrier;
    }
    ra[i] = l.ref[0];
    rb[i] = l.ref[1];
    rc[i] = l.ref[2];
    zero[i] = l.zero;
    const Poles p = poles(l, in.vdc);
    pa[i] = p.a;
    pb[i] = p.b;
    pc[i] = p.c;
    vab[i] = p.a - p.b;
    van[i] = star_phase(p.a, p.b, p.c);
  };
  const double w = mod.w();
  base::parallel_for(
      computed,
      [&](std::size_t first, std::size_t last) {
        each_sample<Trig::sine_cosine>(h, w, first, last, put);
      },
      control);
  if (taken) {
    repeat({&ra, &rb, &rc, &zero, &pa, &pb, &pc, &vab, &van}, m, control);
  } else {
    repeat(time, h, {&carrier, &ra, &rb, &rc, &zero, &pa, &pb, &pc, &vab, &van}, m, control);
  }
  std::optional<Periodic> steady;
  if (load) steady = periodic(in, *legs, *load, *circuit);
  const Phases start = steady && steady_start ? steady->start : Phases{0, 0};
  Waveforms out{
      taken ? same_carrier->time : share(std::move(time)),
      {taken ? same_carrier->amplitude(1) : share(std::move(carrier)), share(std::move(ra)),
       share(std::move(rb)), share(std::move(rc)), share(std::move(zero)), share(std::move(pa)),
       share(std::move(pb)), share(std::move(pc)), share(std::move(vab)), nullptr},
      {}};
  if (!load) {
    out.amplitudes[9] = share(std::move(van));
    out.repeats = m;
    return out;
  }
  // The currents, one step after another: each sample's phase voltage held
  // over its step. Phases a and b run side by side; c's is what the
  // isolated neutral leaves.
  Waveform ia(n), ib(n), ic(n);
  const Waveform &pole_a = *out.amplitude(6), &pole_b = *out.amplitude(7),
                 &pole_c = *out.amplitude(8);
  const Step step = step_of(*load);
  const double a = step.a, g = step.g;
  auto phase = [&](Waveform& i_out, double x, bool b) {
    constexpr std::size_t block = std::size_t{1} << 16;
    for (std::size_t first = 0; first < n; first += block) {
      control.check();
      const std::size_t last = std::min(n, first + block);
      for (std::size_t i = first; i < last; ++i) {
        i_out[i] = x;
        const double v = b ? star_phase(pole_b[i], pole_a[i], pole_c[i]) : van[i];
        x = a * x + g * v;
      }
      control.add((last - first) / 2);
    }
  };
  base::parallel_for(2,
                     [&](std::size_t first, std::size_t last) {
                       for (std::size_t k = first; k < last; ++k) {
                         k == 0 ? phase(ia, start.a, false) : phase(ib, start.b, true);
                       }
                     },
                     {}, {1, 1});
  control.check();
  base::parallel_for(n, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) ic[i] = -(ia[i] + ib[i]);
  });
  out.amplitudes[9] = share(std::move(van));
  out.amplitudes.push_back(share(std::move(ia)));
  out.amplitudes.push_back(share(std::move(ib)));
  out.amplitudes.push_back(share(std::move(ic)));
  auto result = std::make_shared<LoadResult>();
  result->load = *load;
  result->steady_start = steady_start;
  result->steady = steady->figures;
  out.load = std::move(result);
  return out;
}

SteadyState inverter_steady_state(const InverterInput& in, const Load& load) {
  check_frequencies(in);
  const Modulator mod(in);
  const CircuitPeriod period = circuit_period(in, steady_reach(grid_size(in.tt, h)));
  LegStates states(mod, in.vdc, period.samples);
  return periodic(in, states, load, period).figures;
}

}  // namespace sim
