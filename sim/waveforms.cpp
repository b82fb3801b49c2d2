#include "sim/waveforms.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "sim/grid_walk.h"
#include "sim/memory.h"
#include "sim/repeat.h"
#include "sim/sine.h"

namespace sim {
namespace {

// More samples than this cannot be indexed exactly by a double, and is far
// beyond any machine's memory anyway.
constexpr double max_samples = 9.0e15;

// x in its shortest form that reads back the same: 1e307 typed is "1e+307",
// not "9.9999999999999999e+306".
std::string describe(double x) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

// Grid size plus the memory check for `series` waveforms on it.
std::size_t checked_grid(double tt, double step, std::size_t series) {
  const std::size_t n = grid_size(tt, step);
  check_memory(n, series);
  return n;
}

}  // namespace

std::size_t grid_size(double tt, double step) {
  if (!std::isfinite(tt)) {
    throw Failure("the simulation time " + describe(tt) + " s is not a finite number");
  }
  if (tt <= 0) return 0;
  // The ceiling is taken of the quotient as rounded to double, so a span that
  // is a whole number of steps may still gain one point from rounding.
  const double q = std::ceil(tt / step);
  if (!(q <= max_samples)) {
    throw Failure("the simulation time " + describe(tt) + " s would need " +
                  (std::isfinite(q) ? describe(q) + " samples per waveform, more"
                                    : std::string("more samples per waveform")) +
                  " than any memory can hold");
  }
  return static_cast<std::size_t>(q);
}

Waveform time_grid(double tt, double step, const base::Control& control) {
  const std::size_t n = grid_size(tt, step);
  Waveform t(n);
  base::parallel_for(
      n,
      [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) t[i] = static_cast<double>(i) * step;
      },
      control);
  return t;
}

namespace {

// std::fmod(x, p), exactly, in a quarter of its time, given 1 / |p|. For
// quotients below 2^50 the truncated estimate is right or off by one, and
// with the right one the remainder x - q p is exactly representable, which
// one fused multiply-add gives unrounded. A build for processors with FMA is
// picked at load time, so the binary still runs on any x86-64.
__attribute__((target_clones("fma", "default"))) double fmod_with(double x, double p,
                                                                  double inv_abs_p) {
  const double ax = std::fabs(x), ap = std::fabs(p);
  const double estimate = ax * inv_abs_p;
  // Huge quotients, infinities, NaN and p = 0 go the slow way.
  if (!(estimate < 0x1p50) || !std::isfinite(ap) || ap == 0) return std::fmod(x, p);
  const double q = std::trunc(estimate);
  double r = std::fma(-q, ap, ax);
  if (r < 0) {
    r = std::fma(-(q - 1), ap, ax);
  } else if (r >= ap) {
    r = std::fma(-(q + 1), ap, ax);
  }
  return std::copysign(r, x);
}

double floored_mod_with(double x, double p, double inv_abs_p) {
  double r = fmod_with(x, p, inv_abs_p);
  if (r != 0) {
    if ((p < 0) != (r < 0)) r += p;
  } else {
    r = std::copysign(0.0, p);
  }
  return r;
}

}  // namespace

Ramp::Ramp(double p, double k) : m_p(p), m_k(k), m_inv_abs_p(1 / std::fabs(p)) {}

double Ramp::operator()(double t) const {
  double u = floored_mod_with(t * 2, m_p, m_inv_abs_p);
  // The restart: a remainder a rounding error short of P is 0.
  if (ties(u, m_p, m_p)) u = std::copysign(0.0, m_p);
  const double w = std::fabs(u - m_p);
  return (m_k * (m_p - w)) / m_p;
}

double exact_fmod(double x, double p) { return fmod_with(x, p, 1 / std::fabs(p)); }

double floored_mod(double x, double p) { return floored_mod_with(x, p, 1 / std::fabs(p)); }

double ramp_at(double t, double p, double k) { return Ramp(p, k)(t); }

Waveform ramp(const Waveform& time, double p, double k) {
  Waveform out(time.size());
  base::parallel_for(time.size(), [&](std::size_t first, std::size_t last) {
    const Ramp r(p, k);
    for (std::size_t i = first; i < last; ++i) out[i] = r(time[i]);
  });
  return out;
}

double fire(SecondHalf second, double a, double angle, double x) {
  // A tie with a bound is on it, and so inside the window.
  auto at_least = [](double v, double bound) { return v >= bound || ties(v, bound, 360); };
  if (at_least(angle, a) && at_least(180, angle)) return x;
  if (at_least(angle, 180 + a) && at_least(360, angle)) {
    if (second == SecondHalf::inverted) return -x;
    if (second == SecondHalf::passed) return x;
  }
  return 0;
}

Waveforms phase_control(SecondHalf second, double v, double f1, double a, double tt,
                        const base::Control& control) {
  const std::size_t n = checked_grid(tt, phase_control_step, 4);
  if (f1 == 0) {
    throw ZeroFrequency("the supply frequency is 0 Hz, so the supply has no period");
  }
  control.expect(std::uint64_t{n});
  const double p = 2 / f1;
  const double peak = v * std::numbers::sqrt2;
  const double w = (2 * std::numbers::pi) * f1;
  // A negative RMS value is the supply inverted: the thyristors, fired in
  // their windows, are reverse-biased then and pass nothing to the resistor,
  // as with any other load.
  const bool reverse_biased = peak < 0;

  // One pass: the grid (as time_grid makes it) is written with the rest.
  Waveform time(n), angle(n), input(n), load(n);
  const Ramp angle_of(p, 360);
  auto sample = [&](std::size_t i, double t, double sine) {
    const double ang = angle_of(t);
    const double x = peak * sine;
    time[i] = t;
    angle[i] = ang;
    input[i] = x;
    load[i] = reverse_biased ? 0.0 : fire(second, a, ang, x);
  };
  constexpr double h = phase_control_step;
  // The angle, the input and so the load repeat every supply period.
  const std::size_t m = repeat_length({1 / (std::fabs(f1) * h)}, n);
  base::parallel_for(
      computed_samples(n, m),
      [&](std::size_t first, std::size_t last) {
        each_sample<Trig::sine>(
            h, w, first, last,
            [&](std::size_t i, double t, double sine, double) { sample(i, t, sine); });
      },
      control);
  repeat(time, h, {&angle, &input, &load}, m, control);
  return {share(std::move(time)),
          {share(std::move(angle)), share(std::move(input)), share(std::move(load))},
          {},
          m};
}

Waveforms refire(SecondHalf second, double a, const Waveforms& before,
                 const base::Control& control) {
  const Series &time = before.time, &angle = before.amplitude(1), &input = before.amplitude(2);
  if (!time || !angle || !input || angle->size() != time->size() || input->size() != time->size()) {
    throw Failure("the run to fire again lacks its angle or input");
  }
  const std::size_t n = time->size();
  check_memory(n, 1);
  control.expect(n);
  // Fired from series that repeat, the load repeats with them.
  const std::size_t m = before.repeats;
  Waveform load(n);
  base::parallel_for(
      computed_samples(n, m),
      [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
          load[i] = fire(second, a, (*angle)[i], (*input)[i]);
        }
      },
      control);
  repeat({&load}, m, control);
  return {time, {angle, input, share(std::move(load))}, {}, m};
}

Waveforms sine_pwm(double f1, double m1, double f2, double tt, const base::Control& control) {
  const std::size_t n = checked_grid(tt, sine_pwm_step, 6);
  if (f2 == 0) {
    throw ZeroFrequency("the switching frequency is 0 Hz, so the carrier has no period");
  }
  control.expect(std::uint64_t{n});
  constexpr double h = sine_pwm_step;
  const double p = 1 / f2;
  const double w = (2 * std::numbers::pi) * f1;
  // The references repeat every period of f1, the carrier (a ramp of
  // period p restarts every p / 2) every half of p.
  const std::size_t m = repeat_length({1 / (std::fabs(f1) * h), std::fabs(p) / (2 * h)}, n);

  const Ramp carrier_of(p, 1);
  Waveform time(n), carrier(n), ref1(n), ref2(n), gate1(n), gate2(n);
  base::parallel_for(
      computed_samples(n, m),
      [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
          const double t = static_cast<double>(i) * h;  // as time_grid
          time[i] = t;
          const double c = carrier_of(t);
          // Reference 2 subtracts pi inside the sine rather than negating
          // reference 1, so at t = 0 it is a tiny negative number, not -0.
          const auto s = sin2(w * t, w * t - std::numbers::pi);
          const double r1 = m1 * s.first;
          const double r2 = m1 * s.second;
          carrier[i] = c;
          ref1[i] = r1;
          ref2[i] = r2;
          gate1[i] = c > r1 ? 0.0 : 1.0;
          gate2[i] = c > r2 ? 0.0 : 1.0;
        }
      },
      control);
  repeat(time, h, {&carrier, &ref1, &ref2, &gate1, &gate2}, m, control);
  return {share(std::move(time)),
          {share(std::move(carrier)), share(std::move(ref1)), share(std::move(ref2)),
           share(std::move(gate1)), share(std::move(gate2))},
          {},
          m};
}

Waveforms buck_chopper(double v, double f2, double d, double tt, const base::Control& control) {
  const std::size_t n = checked_grid(tt, dc_chopper_step, 5);
  if (f2 == 0) {
    throw ZeroFrequency("the switching frequency is 0 Hz, so the carrier has no period");
  }
  control.expect(std::uint64_t{n});
  constexpr double h = dc_chopper_step;
  // A ramp of period P restarts every P / 2: P = 2 / f2 gives one tooth per
  // switching period, after which every series repeats.
  const Ramp carrier_of(2 / f2, 1);
  const std::size_t m = repeat_length({1 / (std::fabs(f2) * h)}, n);
  Waveform time(n), carrier(n), duty(n), gate(n), load(n);
  base::parallel_for(
      computed_samples(n, m),
      [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
          const double t = static_cast<double>(i) * h;  // as time_grid
          const double c = carrier_of(t);
          time[i] = t;
          const bool on = c < d && !ties(c, d, 1);  // a tie turns the switch off
          carrier[i] = c;
          duty[i] = d;
          gate[i] = on ? 1.0 : 0.0;
          load[i] = on ? v : 0.0;
        }
      },
      control);
  repeat(time, h, {&carrier, &duty, &gate, &load}, m, control);
  return {share(std::move(time)),
          {share(std::move(carrier)), share(std::move(duty)), share(std::move(gate)),
           share(std::move(load))},
          {},
          m};
}

Waveforms switch_again(double v, double d, const Waveforms& before, const base::Control& control) {
  const Series &time = before.time, &carrier = before.amplitude(1);
  if (!time || !carrier || carrier->size() != time->size()) {
    throw Failure("the run to switch again lacks its carrier");
  }
  const std::size_t n = time->size();
  check_memory(n, 3);
  control.expect(n);
  const std::size_t m = before.repeats;  // the carrier's, so the rest's
  Waveform duty(n), gate(n), load(n);
  base::parallel_for(
      computed_samples(n, m),
      [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
          const double c = (*carrier)[i];
          const bool on = c < d && !ties(c, d, 1);  // as buck_chopper
          duty[i] = d;
          gate[i] = on ? 1.0 : 0.0;
          load[i] = on ? v : 0.0;
        }
      },
      control);
  repeat({&duty, &gate, &load}, m, control);
  return {time,
          {carrier, share(std::move(duty)), share(std::move(gate)), share(std::move(load))},
          {},
          m};
}

Waveform slot_difference(const Waveforms& w, int from, int to, std::size_t first, std::size_t last,
                         const base::Control& control, const char* what) {
  const Series &p = w.amplitude(from), &q = w.amplitude(to);
  if (!p || !q || p->size() < last || q->size() < last || first > last) {
    throw Failure(std::string(what) + " do not cover the samples asked for");
  }
  Waveform out(last - first);
  base::parallel_for(
      out.size(),
      [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; ++i) out[i] = (*p)[first + i] - (*q)[first + i];
      },
      control);
  return out;
}

Waveform inverter_output(const Waveforms& w, std::size_t first, std::size_t last,
                         const base::Control& control) {
  return slot_difference(w, 4, 5, first, last, control, "the inverter's gate patterns");
}

}  // namespace sim
