/*
 * Works out what a converter draws from its supply and words it as table rows. supply_side chooses
 * the waveforms, either the run's own or a fresh model run over a short steady window, and
 * supply_of reduces them to RMS values, harmonics, powers and the Class A check. supply_rows then
 * only formats the result. The waveforms must span whole periods, since the harmonics and the mean
 * power are both taken over them. Where a figure can't be had, an empty optional goes back to the
 * caller instead of a partly filled result.
 */
#include "study/supply.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/converter.h"
#include "sim/parse.h"

namespace study {
namespace {

constexpr double pi = std::numbers::pi;

// Declared ahead because supply_side calls it before its definition.
std::optional<SupplySide> supply_of(const sim::ConverterSpec& c, const sim::Settings& in,
                                    const sim::Waveforms& w, double f1);

}  // namespace

std::optional<SupplySide> supply_side(const sim::SimState& run, const base::Control& control) {
  const sim::ConverterSpec* c = run.converter();
  if (!c || !c->drives_load || !*c->supply_current) return std::nullopt;
  // A copy, so that shortening the time span below leaves the run's own settings alone.
  sim::Settings in = run.settings;
  // A negative supply voltage is a computing device, not a supply to judge.
  if (!(in.v > 0)) return std::nullopt;
  // The fewest periods that are a whole number of samples (one at 50 Hz,
  // three at 60 Hz): the harmonics are then read exactly.
  in.tt = sim::steady_window(*c, in);
  // Written as a negation so that NaN is turned away as well as 0 and negative spans.
  if (!(in.tt > 0)) return std::nullopt;
  // A run started in its steady state over just that span holds the current
  // already (a characteristic's point with its load).
  if (run.load && run.load->steady_start && run.settings.tt == in.tt) {
    // The run serves as its own waveforms here, which saves a simulation. A run with any other
    // span goes on to the fresh model run below.
    return supply_of(*c, in, run, run.f1);
  }
  const sim::Load load = sim::load_of(in);
  std::vector<std::string> warnings;
  sim::ModelRun model;
  try {
    model = c->model(in, &load, true, control, warnings);
  } catch (const base::Failure&) {
    // A Failure from the model means there is no supply side to show; other kinds of exception
    // pass through to the caller. Warnings gathered on the way are dropped.
    return std::nullopt;
  }
  return supply_of(*c, in, model.waveforms, model.f1);
}

namespace {

// The supply side from steady waveforms that hold c's supply current over
// whole periods.
std::optional<SupplySide> supply_of(const sim::ConverterSpec& c, const sim::Settings& in,
                                    const sim::Waveforms& w, double f1) {
  const std::optional<sim::LineSpec> current_line = c.line(c.supply_current, true);
  if (!current_line) return std::nullopt;
  const sim::Series& current = w.amplitude(current_line->slot);
  if (!current || current->empty()) return std::nullopt;
  // Reads from the first sample up to order 40, the same limit the THD below uses.
  const analysis::Spectrum spectrum = analysis::harmonics(*current, c.step, f1, 0, 40);
  if (spectrum.code != analysis::SpectrumError::none) return std::nullopt;
  // The peak and the active power below run over these same n samples, so all the figures describe
  // one span.
  const std::size_t n = spectrum.samples;
  const sim::Waveform& i = *current;

  SupplySide s;
  s.dc = c.dc_supply;
  s.phases = c.supply_phases;
  s.v_rms = in.v;
  s.i_rms = spectrum.rms;
  s.i_mean = spectrum.dc;
  // The absolute value lets a negative peak count too.
  for (std::size_t k = 0; k < n; ++k) s.i_peak = std::max(s.i_peak, std::fabs(i[k]));
  s.crest_factor = s.i_rms > 0 ? s.i_peak / s.i_rms : 0;
  // The voltage is constant, so the mean power is V times the mean current: 100 V and 2 A give 200
  // W. The fields that need a phase or a fundamental keep their defaults.
  if (s.dc) {
    s.active = s.phases * in.v * s.i_mean;
    return s;
  }
  // The active power: the mean of v i over the whole periods.
  const std::optional<sim::LineSpec> voltage_line = c.line(c.supply_voltage, true);
  if (!voltage_line || !w.amplitude(voltage_line->slot)) return std::nullopt;
  const sim::Waveform& v = *w.amplitude(voltage_line->slot);
  double p = 0;
  // Sample by sample, so the voltage must be on the current's grid and at least as long.
  for (std::size_t k = 0; k < n; ++k) p += v[k] * i[k];
  p /= static_cast<double>(n);
  // The spectrum holds peak amplitudes: 14.142 A becomes 10 A RMS.
  s.i1_rms = spectrum.amplitude(1) / std::numbers::sqrt2;
  // The supply voltage is Vm sin ωt: its cosine's phase is −90°.
  const double phi = std::remainder(spectrum.h[1].phase + pi / 2, 2 * pi);
  s.i1_phase = phi * 180 / pi;
  s.thd = analysis::merits(spectrum, 40).thd;
  s.distortion_factor = s.i_rms > 0 ? s.i1_rms / s.i_rms : 0;
  s.displacement_factor = s.i1_rms > 0 ? std::cos(phi) : 0;
  s.apparent = s.phases * in.v * s.i_rms;
  s.active = s.phases * p;
  // The minus sign makes a lagging current's reactive power positive: one phase of 230 V with 10 A
  // at −30° gives 1150 var. Only the fundamental enters, so with distortion P² + Q² falls short of
  // S².
  s.reactive = -s.phases * in.v * s.i1_rms * std::sin(phi);
  // Taken from the powers, so it covers distortion as well as displacement.
  s.power_factor = s.apparent > 0 ? s.active / s.apparent : 0;
  if (s.i_rms > 0) {
    s.class_a = analysis::check_class_a(spectrum, in.v);
  } else {
    s.class_a.note = "no current is drawn";
  }
  return s;
}

}  // namespace

// Expects a filled SupplySide and computes nothing new beyond turning the THD into percent. The
// suffixes tell totals over the phases from figures of phase a alone.
std::vector<ReportRow> supply_rows(const SupplySide& s) {
  std::vector<ReportRow> rows;
  const std::string all = s.phases > 1 ? " (three phases)" : "";
  const std::string each = s.phases > 1 ? " (phase a)" : "";
  if (s.dc) {
    rows.push_back({"Supply current, mean", figure(s.i_mean, "A")});
    rows.push_back({"Supply current, RMS", figure(s.i_rms, "A")});
    rows.push_back({"Input power, mean", figure(s.active, "W")});
    return rows;
  }
  rows.push_back({"Supply current, RMS" + each, figure(s.i_rms, "A")});
  // Stops here because the factors are stored as 0 without current and would read like real
  // results.
  if (s.i_rms == 0) {
    rows.push_back({"Supply side", "no current is drawn"});
    return rows;
  }
  rows.push_back({"Fundamental I_s1, RMS and phase",
                  figure(s.i1_rms, "A") + " at " + sim::format_number(s.i1_phase, 4) + "\u00b0"});
  // The THD is optional, so it is tested before use; a fraction of 0.31 shows as "31 %".
  rows.push_back(
      {"THD of the supply current (to h = 40)", s.thd ? figure(*s.thd * 100, "%") : "undefined"});
  rows.push_back({"Distortion factor I_s1 / I_s", figure(s.distortion_factor, "")});
  rows.push_back({"Displacement factor cos \u03c61", figure(s.displacement_factor, "")});
  rows.push_back({"Supply power factor P / (V I)", figure(s.power_factor, "")});
  rows.push_back({"Crest factor", figure(s.crest_factor, "")});
  rows.push_back({"Apparent power S" + all, figure(s.apparent, "VA")});
  rows.push_back({"Active power P" + all, figure(s.active, "W")});
  rows.push_back({"Reactive power Q1" + all, figure(s.reactive, "var")});
  const analysis::ClassACheck& a = s.class_a;
  std::string verdict;
  switch (a.verdict) {
    case analysis::Verdict::pass:
      verdict = "pass";
      break;
    case analysis::Verdict::fail: {
      verdict = "fail at h = ";
      const std::vector<int> orders = a.failing();
      for (std::size_t k = 0; k < orders.size(); ++k) {
        // Orders 3 and 5 give "fail at h = 3, 5".
        verdict += (k == 0 ? "" : ", ") + std::to_string(orders[k]);
      }
      break;
    }
    case analysis::Verdict::not_applicable:
      verdict = "no verdict";
      break;
  }
  if (!a.note.empty()) verdict += "; " + a.note;
  rows.push_back({"IEC 61000-3-2 Class A", verdict});
  rows.push_back({"What the verdict is",
                  "an idealised check of the computed steady state, not a compliance test"});
  // A null pointer means no order to compare, and the order-by-order list is then left out too.
  if (const analysis::LimitRow* worst = a.worst()) {
    rows.push_back({"Closest order to its limit", "h = " + std::to_string(worst->order) + ": " +
                                                      figure(worst->rms, "A") + " of " +
                                                      figure(worst->limit, "A")});
    // Order by order: the current, its limit and what is left of it.
    rows.push_back({"Class A, order by order", ""});
    for (const analysis::LimitRow& r : a.rows) {
      // The margin carries the sign: below 0 the order is marked as failing, while exactly 0 is
      // not.
      rows.push_back({"h = " + std::to_string(r.order),
                      figure(r.rms, "A") + " of " + figure(r.limit, "A") + ", margin " +
                          figure(r.margin, "A") + (r.margin < 0 ? " (fails)" : "")});
    }
  }
  return rows;
}

}  // namespace study
