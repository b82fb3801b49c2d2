#include "study/characteristic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <span>
#include <stdexcept>

#include "analysis/harmonics.h"
#include "analysis/statistics.h"
#include "sim/converter.h"
#include "sim/parse.h"
#include "study/policy.h"
#include "study/supply.h"
#include "study/table.h"

namespace study {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// x as the shortest text that reads back as x exactly.
std::string exact_text(double x) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x).ptr;
  return {text, end};
}

CharacteristicPoint figures(const sim::ConverterSpec& converter, const sim::FormTexts& form,
                            double x) {
  CharacteristicPoint p;
  p.x = x;
  sim::SimState st;
  const sim::Outcome out = sim::simulate(st, converter, form);
  if (out.kind != sim::Outcome::completed || !st.time || st.time->empty()) {
    p.error = out.kind == sim::Outcome::completed ? "no samples" : out.error;
    p.v_mean = p.v_rms = p.fundamental = p.thd = p.ripple = p.i_mean = p.power_factor = nan;
    p.supply_pf = p.supply_thd = p.class_a_margin = nan;
    p.v_max = p.v_min = p.v_ripple = p.conduction = p.i_s_peak = p.i_s_rms = nan;
    p.i_l_mean = p.i_l_ripple = p.k_ratio = nan;
    return p;
  }
  // The output voltage: stored, or derived (the inverter's, in per unit of
  // its DC link).
  const sim::ConverterSpec& c = st.description();
  sim::Waveform derived;
  std::span<const double> v;
  if (const sim::DerivedLine* d = c.derived_line(c.output)) {
    derived = d->compute(st, 0, st.time->size(), {});
    v = derived;
  } else {
    const std::optional<sim::LineSpec> line = c.line(c.output, st.load != nullptr);
    if (!line || !st.amplitude(line->slot)) throw std::logic_error("no output line");
    v = *st.amplitude(line->slot);
  }
  const analysis::WholePeriods whole = analysis::whole_periods_in(v.size(), st.step, st.f1);
  const std::size_t n = whole.periods > 0 ? whole.samples : v.size();
  analysis::SeriesStats stats = analysis::series_stats(v, 0, n);
  if (st.load) {
    // The run started in the steady state; its exact means are the point's.
    stats.mean = st.load->steady.v_mean;
    stats.rms = st.load->steady.v_rms;
  }
  // Below this a figure is rounding noise: nothing conducts. It reads 0, as
  // the mean of an AC output does against its RMS value.
  const double noise = 1e-9 * std::max(1.0, std::fabs(st.settings.v));
  if (std::fabs(stats.mean) <= std::max(noise, 1e-9 * stats.rms)) stats.mean = 0;
  if (stats.rms <= noise) stats.rms = 0;
  p.v_mean = stats.mean;
  p.v_rms = stats.rms;
  p.fundamental = p.thd = p.ripple = nan;
  if (c.ac_output) {
    // The THD counts the orders the Spectrum panel's does; none above are read.
    const std::size_t orders = analysis::SpectrumRequest{}.thd_orders;
    const analysis::Spectrum spectrum =
        analysis::harmonics(v, st.step, std::fabs(st.f1), 0, orders);
    if (spectrum.code == analysis::SpectrumError::none) {
      p.fundamental = spectrum.amplitude(1) <= noise ? 0.0 : spectrum.amplitude(1);
      // A fundamental of rounding noise has no THD.
      p.thd = p.fundamental <= noise ? nan : analysis::merits(spectrum, orders).thd.value_or(nan);
    }
  } else if (stats.rms > noise && stats.mean != 0) {
    // (Rounding noise, where nothing comes out, has no ripple factor.)
    p.ripple = std::sqrt(std::max(0.0, stats.rms * stats.rms - stats.mean * stats.mean)) /
               std::fabs(stats.mean);
  }
  // In per unit of the DC link, and the fundamental as RMS, where the
  // converter's curve is drawn so.
  if (c.control.per_unit_of_supply && st.settings.v != 0) {
    for (double* figure : {&p.v_mean, &p.v_rms, &p.fundamental}) *figure /= st.settings.v;
  }
  if (c.control.fundamental_rms) p.fundamental /= std::numbers::sqrt2;
  p.i_mean = st.load ? st.load->steady.i_mean : nan;
  if (st.load && std::fabs(p.i_mean) <= 1e-9 * st.load->steady.i_rms) p.i_mean = 0;
  p.power_factor = st.load && !c.dc_supply && st.load->steady.supply.rms > 0
                       ? factor(st.load->steady.power_factor)
                       : nan;
  p.v_max = p.v_min = p.v_ripple = p.conduction = p.i_s_peak = p.i_s_rms = nan;
  p.i_l_mean = p.i_l_ripple = p.k_ratio = nan;
  if (st.load && (c.smoothing || c.dc_dc)) {
    const sim::SteadyState& s = st.load->steady;
    p.v_max = s.v_max;
    p.v_min = s.v_min;
    p.v_ripple = analysis::noise_to_zero(s.v_max - s.v_min, s.v_max);
    // An output without ripple has none to factor: √(RMS² − mean²) would
    // read the cancellation of two equal squares (10⁻⁷).
    if (p.v_ripple == 0 && std::isfinite(p.ripple)) p.ripple = 0;
    if (c.smoothing) {
      p.conduction = s.conduction;
      p.i_s_peak = s.supply.peak;
      p.i_s_rms = s.supply.rms;
    } else {
      p.i_l_mean = s.i_l_mean;
      p.i_l_ripple = analysis::noise_to_zero(s.i_l_max - s.i_l_min, s.i_l_rise);
      p.k_ratio = s.k_crit > 0 ? s.k / s.k_crit : nan;
    }
  }
  p.supply_pf = p.supply_thd = p.class_a_margin = nan;
  if (const auto supply = supply_side(st); supply && !supply->dc && supply->i_rms > 0) {
    p.supply_pf = supply->power_factor;
    p.supply_thd = supply->thd.value_or(nan);
    if (const analysis::LimitRow* worst = supply->class_a.worst()) {
      p.class_a_margin = worst->share() * 100;
    }
  }
  return p;
}

}  // namespace

std::size_t ControlVariable::count() const {
  if (log) return static_cast<std::size_t>(std::lround(std::log10(hi / lo) * step)) + 1;
  return static_cast<std::size_t>(std::lround((hi - lo) / step)) + 1;
}

double ControlVariable::at(std::size_t k) const {
  if (!log) return lo + static_cast<double>(k) * step;
  // Three significant digits, read back from their text, so that the
  // entry's text and x are one number.
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", lo * std::pow(10.0, static_cast<double>(k) / step));
  return std::strtod(text, nullptr);
}

std::size_t ControlVariable::nearest(double x) const {
  const double at = log ? (x > 0 ? std::log10(x / lo) * step : 0) : (x - lo) / step;
  return static_cast<std::size_t>(
      std::clamp(std::round(at), 0.0, static_cast<double>(count() - 1)));
}

double ControlVariable::along(double fraction) const {
  return log ? lo * std::pow(hi / lo, fraction) : lo + (hi - lo) * fraction;
}

std::string ControlVariable::text(std::size_t k) const { return sim::format_number(at(k)); }

ControlVariable control_variable(const sim::ConverterSpec& c) {
  if (!*c.control.entry) return {};
  const sim::Range& r = c.control.range;
  return {c.control.entry, c.control.caption, r.lo, r.hi, r.step, r.logarithmic};
}

namespace {

// The simulation time a point runs over, as text: the fewest whole steady
// periods where the converter's steady waveforms repeat, else the form's.
std::string point_span(const sim::ConverterSpec& c, const sim::FormTexts& form) {
  if (const auto in = sim::settings_of(c, form)) {
    if (const double window = sim::steady_window(c, *in); window > 0) {
      return exact_text(window);
    }
  }
  return form.simtime;
}

}  // namespace

std::optional<std::string> sweep_refusal(const sim::ConverterSpec& c, const sim::FormTexts& form) {
  const ControlVariable cv = control_variable(c);
  if (cv.entry.empty()) return "This converter has no control variable to sweep.";
  sim::FormTexts point = form;
  point.simtime = point_span(c, form);
  const double samples = samples_of(c, point);
  if (samples <= most_samples_per_point) return std::nullopt;
  return "No sweep: each of its " + std::to_string(cv.count()) + " points would simulate " +
         sim::format_number(samples) + " samples. With a simulation time for at most " +
         sim::format_number(most_samples_per_point) + " samples a point, it sweeps.";
}

Characteristic sweep(const sim::ConverterSpec& converter, const sim::FormTexts& form,
                     const base::Control& control) {
  Characteristic c;
  c.converter = &converter;
  c.variable = control_variable(converter);
  c.form = form;
  const std::size_t count = c.variable.entry.empty() ? 0 : c.variable.count();
  c.points.resize(count);
  control.expect(count);
  // The points split between the cores, each point a SIMULATE: the meter
  // moves and a stop is seen after every point, and only as many
  // simulations are held at once as there are cores. Where the converter's
  // steady waveforms repeat, a point runs over the fewest whole periods
  // (its figures are those of any longer steady run); else over the form's
  // simulation time.
  const sim::Entry* entry = count > 0 ? sim::form_entry(c.variable.entry) : nullptr;
  const std::string span = point_span(converter, form);
  base::parallel_for(count,
                     [&](std::size_t first, std::size_t last) {
                       for (std::size_t k = first; k < last; ++k) {
                         sim::FormTexts f = form;
                         sim::set_text(f, *entry, c.variable.text(k));
                         f.simtime = span;
                         // A characteristic is a steady-state curve: with a load every point
                         // starts in its periodic steady state (without one it is the same).
                         f.steady = true;
                         c.points[k] = figures(converter, f, c.variable.at(k));
                       }
                     },
                     control, {1, 1});
  return c;
}

sim::Settings closed_form_settings(const sim::FormTexts& form) {
  sim::Settings in;
  in.v = sim::parse_real(form.peamp).value_or(0);
  // A DC-DC converter's law reads its circuit too (K = 2 L / (R T)).
  const double unread = std::nan("");
  in.f2 = sim::parse_real(form.sf).value_or(unread);
  in.r = sim::parse_real(form.rload).value_or(unread);
  in.l = sim::parse_real(form.lload).value_or(unread);
  in.modulation = sim::modulation_of(form.modulation).value_or(sim::Modulation::sine);
  // A ripple-free load's law reads the supply's frequency, I_d and L_s.
  in.f1 = sim::parse_real(form.freq).value_or(unread);
  for (const auto& [name, text] : form.own) in.own[name] = sim::parse_real(text).value_or(unread);
  in.form = form;
  return in;
}

double closed_form(const sim::ConverterSpec& c, const sim::Settings& in, double x) {
  return c.control.closed_form ? c.control.closed_form(in, x) : nan;
}

std::vector<std::string> describe(const Characteristic& c) {
  std::string settings;
  for (const sim::EntryUse& use : c.converter->entries) {
    const sim::Entry& e = *sim::form_entry(use.name);
    if (e.name == c.variable.entry) continue;
    if (use.optional && sim::text_of(c.form, e) == e.initial) continue;
    // An entry the converter reads as something else is named for what it is.
    settings += (settings.empty() ? "" : "; ") + std::string(*use.called ? use.called : e.caption) +
                " = " + sim::text_of(c.form, e);
  }
  const sim::ConverterSpec& converter = *c.converter;
  // The class its margins are of, where it is not the usual A.
  if (c.form.iec_class != "A") settings += "; IEC 61000-3-2 class = " + c.form.iec_class;
  if (converter.reads_modulation) {
    const auto m = sim::modulation_of(c.form.modulation);
    settings += std::string("; Modulation = ") +
                (m ? sim::modulation_name(*m).words : c.form.modulation.c_str());
  }
  return {"Control characteristic: " + std::string(c.converter->name),
          "Other settings: " + settings};
}

namespace {

// The figures of an output a capacitor holds up, after the others.
std::string stored_header(const sim::ConverterSpec& c) {
  if (c.smoothing) {
    return ",Output max in V,Output min in V,Ripple peak to peak in V,Conduction in degrees,"
           "Supply current peak in A,Supply current RMS in A";
  }
  if (c.dc_dc) {
    return ",Output max in V,Output min in V,Ripple peak to peak in V,Inductor current mean in "
           "A,Inductor current ripple in A,K / K_crit";
  }
  return "";
}

std::vector<double> stored_figures(const sim::ConverterSpec& c, const CharacteristicPoint& p) {
  if (c.smoothing) return {p.v_max, p.v_min, p.v_ripple, p.conduction, p.i_s_peak, p.i_s_rms};
  if (c.dc_dc) return {p.v_max, p.v_min, p.v_ripple, p.i_l_mean, p.i_l_ripple, p.k_ratio};
  return {};
}

}  // namespace

std::string characteristic_csv(const Characteristic& c) {
  const sim::Settings supply = closed_form_settings(c.form);
  const sim::ConverterSpec::Control& control = c.converter->control;
  std::string out;
  for (const std::string& line : describe(c)) out += "# " + line + "\n";
  // The inverter's output is in per unit of its DC link.
  const std::string v = control.per_unit ? " (per unit)" : " in V";
  out += csv_field(c.variable.caption) + ",Mean voltage" + v + ",RMS voltage" + v +
         (control.fundamental_rms ? ",Fundamental RMS" : ",Fundamental peak") + v +
         ",THD in %,Ripple factor,Mean current in A,Input power factor,Supply power factor,"
         "Supply current THD in %,Class " +
         c.form.iec_class + " worst margin in %," +
         (sim::ripple_free_set(c.form) && c.converter->reads("idc") ? "Closed form (ripple-free)"
                                                                    : "Closed form (resistive)") +
         v + stored_header(*c.converter) + "\n";
  for (const CharacteristicPoint& p : c.points) {
    for (double x : {p.x, p.v_mean, p.v_rms, p.fundamental, p.thd * 100, p.ripple, p.i_mean,
                     p.power_factor, p.supply_pf, p.supply_thd * 100, p.class_a_margin}) {
      out += csv_number(x) + ",";
    }
    out += csv_number(closed_form(*c.converter, supply, p.x));
    for (double x : stored_figures(*c.converter, p)) out += "," + csv_number(x);
    out += "\n";
  }
  return out;
}

namespace {

// The figures of c: with a load's (its power factor where it has one), and
// with the supply's, where asked.
std::vector<CharacteristicFigure> figures_of(const sim::ConverterSpec& c, bool loaded,
                                             bool power_factor, bool supply, bool class_a,
                                             const std::string& iec_class = "A") {
  const std::string v = c.control.per_unit ? " (per unit)" : " (V)";
  const std::string volts = c.control.per_unit ? "Per unit" : "Volts";
  std::vector<CharacteristicFigure> out = {
      {"v_o_mean", "Mean of the load voltage" + v, volts,
       [](const CharacteristicPoint& p) { return p.v_mean; }},
      {"v_o_rms", "RMS of the load voltage" + v, volts,
       [](const CharacteristicPoint& p) { return p.v_rms; }},
  };
  if (c.ac_output) {
    out.push_back({"v_o_fundamental",
                   (c.control.fundamental_rms ? "Fundamental, RMS" : "Fundamental, peak") + v,
                   volts, [](const CharacteristicPoint& p) { return p.fundamental; }});
    out.push_back(
        {"thd", "THD (%)", "THD (%)", [](const CharacteristicPoint& p) { return p.thd * 100; }});
  } else {
    out.push_back({"ripple", "Ripple factor", "Ripple factor",
                   [](const CharacteristicPoint& p) { return p.ripple; }});
  }
  // A star's AC currents have no mean worth plotting.
  if (loaded && !c.star_load) {
    out.push_back({"i_o_mean", "Mean load current (A)", "Amperes",
                   [](const CharacteristicPoint& p) { return p.i_mean; }});
  }
  if (loaded && power_factor) {
    out.push_back({"power_factor", "Input power factor", "Input power factor",
                   [](const CharacteristicPoint& p) { return p.power_factor; }});
  }
  if (supply) {
    out.push_back({"supply_power_factor", "Supply power factor", "Supply power factor",
                   [](const CharacteristicPoint& p) { return p.supply_pf; }});
    out.push_back({"supply_thd", "Supply current THD (%)", "THD (%)",
                   [](const CharacteristicPoint& p) { return p.supply_thd * 100; }});
  }
  if (c.smoothing || c.dc_dc) {
    out.push_back({"v_o_max", "Output voltage, max (V)", "Volts",
                   [](const CharacteristicPoint& p) { return p.v_max; }});
    out.push_back({"v_o_min", "Output voltage, min (V)", "Volts",
                   [](const CharacteristicPoint& p) { return p.v_min; }});
    out.push_back({"v_o_ripple_pp", "Output ripple, peak to peak (V)", "Volts",
                   [](const CharacteristicPoint& p) { return p.v_ripple; }});
  }
  if (c.smoothing) {
    out.push_back(
        {"conduction_deg",
         c.pulses == 6 ? "Conduction of each pair (\u00b0)" : "Conduction each half-cycle (\u00b0)",
         "Degrees", [](const CharacteristicPoint& p) { return p.conduction; }});
    out.push_back({"i_s_peak", "Supply current, peak (A)", "Amperes",
                   [](const CharacteristicPoint& p) { return p.i_s_peak; }});
    out.push_back({"i_s_rms", "Supply current, RMS (A)", "Amperes",
                   [](const CharacteristicPoint& p) { return p.i_s_rms; }});
  }
  if (c.dc_dc) {
    out.push_back({"i_l_mean", "Inductor current, mean (A)", "Amperes",
                   [](const CharacteristicPoint& p) { return p.i_l_mean; }});
    out.push_back({"i_l_ripple_pp", "Inductor current, ripple peak to peak (A)", "Amperes",
                   [](const CharacteristicPoint& p) { return p.i_l_ripple; }});
    out.push_back({"k_ratio", "K / K_crit (continuous conduction at or above 1)", "K / K_crit",
                   [](const CharacteristicPoint& p) { return p.k_ratio; }});
  }
  if (class_a) {
    // (Under the class checked; a session names the figure by its Class A
    // label, which reads back whichever class is chosen.)
    out.push_back({"class_a_margin",
                   "IEC 61000-3-2 Class " + iec_class + " margin, worst order (% of its limit)",
                   "Margin (% of limit)",
                   [](const CharacteristicPoint& p) { return p.class_a_margin; }});
  }
  return out;
}

}  // namespace

std::vector<CharacteristicFigure> characteristic_figures(const Characteristic& c) {
  if (!c.converter || c.points.empty()) return {};
  const auto any = [&](double CharacteristicPoint::*f) {
    return std::any_of(c.points.begin(), c.points.end(),
                       [f](const CharacteristicPoint& p) { return std::isfinite(p.*f); });
  };
  return figures_of(*c.converter, !std::isnan(c.points.front().i_mean),
                    any(&CharacteristicPoint::power_factor), any(&CharacteristicPoint::supply_pf),
                    any(&CharacteristicPoint::class_a_margin), c.form.iec_class);
}

std::vector<CharacteristicFigure> characteristic_figures(const sim::ConverterSpec& c) {
  return figures_of(c, c.drives_load, !c.dc_supply, !c.dc_supply, !c.dc_supply);
}

std::string curve_figure(const sim::ConverterSpec& c) {
  switch (c.control.curve) {
    case sim::Curve::rms_v:
      return "v_o_rms";
    case sim::Curve::fundamental:
      return "v_o_fundamental";
    case sim::Curve::mean_v:
      break;
  }
  return "v_o_mean";
}

}  // namespace study
