/*
 * Computes how a converter's output figures vary with its control variable, by simulation and by
 * formula. sweep() takes the range from control_variable(), shares the points out among threads
 * and has figures() simulate and measure each one. closed_form() gives a value for a single
 * setting without any simulation. NaN marks a figure that does not apply or could not be worked
 * out.
 */
#include "plot/characteristic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <thread>

#include "analysis/harmonics.h"
#include "analysis/statistics.h"
#include "sim/parse.h"

namespace plot {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();


// Simulates one point in a state of its own, so that calls on different threads share nothing
// here. A failed or empty run keeps x and an error text with NaN figures, and does not end the
// sweep.
CharacteristicPoint figures(int s, const sim::FormTexts& form, double x) {
  CharacteristicPoint p;
  p.x = x;
  sim::SimState st;
  const sim::Outcome out = sim::simulate(st, s, form);
  if (out.kind != sim::Outcome::completed || !st.time || st.time->empty()) {
    p.error = out.kind == sim::Outcome::completed ? "no samples" : out.error;
    p.v_mean = p.v_rms = p.fundamental = p.thd = p.ripple = p.i_mean = p.power_factor = nan;
    return p;
  }
  // The load voltage, or the inverter's output in per unit of its DC link.
  sim::Waveform inverter;
  // Only a view: it points into st or into the inverter waveform, which is declared outside the
  // branch so that it lives as long as the view.
  std::span<const double> v;
  if (s == sim::sine_pwm_inverter) {
    inverter = sim::inverter_output(st, 0, st.time->size());
    v = inverter;
  } else {
    v = *st.amplitude(s == sim::dc_chopper ? 4 : 3);
  }
  const analysis::WholePeriods whole = analysis::whole_periods_in(v.size(), st.step, st.f1);
  // Part of a period would bias the mean and RMS, so they cover whole periods only; when not even
  // one fits, all samples are used.
  const std::size_t n = whole.periods > 0 ? whole.samples : v.size();
  analysis::SeriesStats stats = analysis::series_stats(v, 0, n);
  if (st.load) {
    // The run started in the steady state; its exact means are the point's.
    stats.mean = st.load->steady.v_mean;
    stats.rms = st.load->steady.v_rms;
  }
  p.v_mean = stats.mean;
  p.v_rms = stats.rms;
  p.fundamental = p.thd = p.ripple = nan;
  if (ac_output(s)) {
    analysis::SpectrumRequest request;
    request.values = v;
    request.step = st.step;
    request.f1 = st.f1;
    const analysis::SpectrumResult r = analysis::analyse(request);
    if (r.spectrum.code == analysis::SpectrumError::none) {
      p.fundamental = r.spectrum.amplitude(1);
      p.thd = r.merits.thd.value_or(nan);
    }
  } else if (stats.mean != 0) {
    // RMS of the ripple over the mean. A chopper at D = 0.25 has mean 0.25 V and RMS 0.5 V, which
    // gives sqrt(0.25 - 0.0625) / 0.25 = 1.73. The max() keeps rounding from putting a negative
    // number under the root when the output is flat.
    p.ripple = std::sqrt(std::max(0.0, stats.rms * stats.rms - stats.mean * stats.mean)) /
               std::fabs(stats.mean);
  }
  p.i_mean = st.load ? st.load->steady.i_mean : nan;
  p.power_factor = st.load && s != sim::dc_chopper && st.load->steady.supply_i_rms > 0
                       ? st.load->steady.power_factor
                       : nan;
  return p;
}

}  // namespace

std::size_t ControlVariable::count() const {
  // Both ends count: 0 to 180 by 1 gives 181 points, 0 to 3 by 0.02 gives 151. Rounding matters
  // because the quotient may fall just below a whole number and truncation would lose the last
  // point.
  return static_cast<std::size_t>(std::lround((hi - lo) / step)) + 1;
}

std::string ControlVariable::text(std::size_t k) const { return sim::format_number(at(k)); }

// The entry names the form field that sweep() overwrites; a type not listed gets an empty one and
// so a sweep without points.
ControlVariable control_variable(int s) {
  switch (s) {
    case sim::half_wave:
    case sim::full_wave:
    case sim::ac_regulator:
      return {"alpha", "Firing angle \u03b1 in degrees", 0, 180, 1};
    case sim::sine_pwm_inverter:
      return {"m", "Modulation index m", 0, 3, 0.02};
    case sim::dc_chopper:
      return {"m", "Duty ratio D", 0, 1, 0.01};
    default:
      return {};
  }
}

bool ac_output(int s) { return s == sim::ac_regulator || s == sim::sine_pwm_inverter; }

Characteristic sweep(int s, const sim::FormTexts& form, const base::Control& control) {
  Characteristic c;
  c.type = s;
  c.variable = control_variable(s);
  c.form = form;
  const std::size_t count = c.variable.entry.empty() ? 0 : c.variable.count();
  c.points.resize(count);
  control.expect(count);
  // One point at a time on each core: each SIMULATE is short, and only as
  // many simulations are held at once as there are cores.
  // (base::parallel_for keeps runs this short on one thread.)
  const sim::Entry* entry = count > 0 ? sim::form_entry(c.variable.entry) : nullptr;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    base::clean_vector_state();
    // fetch_add hands out each index once, so the threads write to different elements of the
    // presized vector and need no lock. After a stop, the points not yet worked out keep their
    // default values.
    for (std::size_t k; (k = next.fetch_add(1)) < count && !control.stopped();) {
      sim::FormTexts f = form;
      f.*(entry->text) = c.variable.text(k);
      // A characteristic is a steady-state curve: with a load every point
      // starts in its periodic steady state (without one it is the same).
      f.steady = true;
      c.points[k] = figures(s, f, c.variable.at(k));
      control.add(1);
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  // Counts from 1 because the calling thread works too: 4 cores and 181 points start 3 threads.
  for (unsigned i = 1; i < cores && i < count; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the points left run here
    }
  }
  work();
  // The workers use this function's locals by reference, so they must be joined before it returns.
  for (auto& w : workers) w.join();
  control.check();
  return c;
}

// Mean voltage for the rectifiers and the chopper, RMS for the regulator, per unit for the
// inverter. The regulator at 90 degrees gives V sqrt(1 - 0.5 + 0) = 0.707 V. The inverter's
// straight line holds only up to m = 1, hence NaN beyond it.
double closed_form(int s, const sim::Settings& in, double x) {
  const double pi = std::numbers::pi;
  const double vm = in.v * std::numbers::sqrt2;
  const double a = std::clamp(x, 0.0, 180.0) * pi / 180;
  switch (s) {
    case sim::half_wave:
      return vm * (1 + std::cos(a)) / (2 * pi);
    case sim::full_wave:
      return vm * (1 + std::cos(a)) / pi;
    case sim::ac_regulator:
      return in.v * std::sqrt(std::max(0.0, 1 - a / pi + std::sin(2 * a) / (2 * pi)));
    case sim::sine_pwm_inverter:
      return x <= 1 ? x : nan;
    case sim::dc_chopper:
      return std::clamp(x, 0.0, 1.0) * in.v;
    default:
      return nan;
  }
}

}  // namespace plot
