/*
 * Works out what a converter draws from its supply: currents, harmonics, factors, powers and a
 * check against the IEC limits, then lays them out as rows. One supply_side overload computes from
 * a given steady state; the other finds the run's steady state and hands it on. A DC supply leaves
 * early in both the computation and the rows, since phase angles and harmonic limits do not apply
 * to it. Currents are per phase, while the powers cover all the phases, a distinction to keep when
 * adding a figure.
 */
#include "study/supply.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/statistics.h"
#include "sim/converter.h"
#include "sim/parse.h"

namespace study {

// An empty result means there is no supply to judge. A supply that delivers no current still gives
// a result, with zero factors and a note. The voltage test is written as a negation so that NaN is
// turned away too.
std::optional<SupplySide> supply_side(const sim::ConverterSpec& c, const sim::Settings& in,
                                      const sim::SteadyState& steady) {
  if (!c.drives_load || !*c.supply_current) return std::nullopt;
  // A negative supply voltage is a computing device, not a supply to judge.
  if (!(in.v > 0)) return std::nullopt;
  const sim::SupplyCurrent& is = steady.supply;
  SupplySide s;
  s.dc = c.dc_supply;
  s.phases = c.supply_phases;
  s.v_rms = in.v;
  // Below a billionth of the current's scale a figure is rounding noise:
  // the mean of a symmetrical current, an order a symmetry rules out.
  const auto clean = [&](double x) { return analysis::noise_to_zero(x, is.rms); };
  // Left as it is, because this value is the scale against which the other currents are cleaned.
  s.i_rms = is.rms;
  s.i_mean = clean(is.mean);
  s.i_peak = is.peak;
  // Peak over RMS, about 1.414 for a pure sine; 0 stands for no current and avoids the division.
  s.crest_factor = s.i_rms > 0 ? s.i_peak / s.i_rms : 0;
  if (s.dc) {
    // Against a constant voltage only the mean current carries power: 100 V with a mean of 2 A
    // gives 200 W, whatever the RMS current.
    s.active = s.phases * in.v * s.i_mean;
    return s;
  }
  // One element more than there are orders, so that the index is the order itself; [0] stays 0.
  s.harmonics.assign(sim::SupplyCurrent::orders + 1, 0.0);
  std::vector<double> order_rms(s.harmonics.size(), 0.0);
  double distortion = 0;
  for (int h = 1; h <= sim::SupplyCurrent::orders; ++h) {
    const auto k = static_cast<std::size_t>(h);
    // Cleaned before it enters the sum, so the noise of absent orders does not build up in the
    // THD.
    s.harmonics[k] = clean(is.amplitude(h));
    order_rms[k] = s.harmonics[k] / std::numbers::sqrt2;
    if (h > 1) distortion += s.harmonics[k] * s.harmonics[k];
  }
  const double i1 = s.harmonics[1];
  s.i1_rms = order_rms[1];
  // The fundamental is I1 sin(ωt + φ) against the supply's Vm sin ωt.
  const double phi = std::atan2(is.a[1], is.b[1]);
  // atan2 keeps the quadrant, so the angle covers −180° to 180°. Equal sizes with a negative sine
  // part give −45°, a lagging current.
  s.i1_phase = phi * 180 / std::numbers::pi;
  // Peaks can be used throughout because √2 cancels in the ratio: a fundamental of 10 A with
  // harmonics of 3 A and 4 A gives √(9 + 16) / 10 = 0.5. Without a fundamental the THD stays
  // unset.
  if (i1 > 0) s.thd = std::sqrt(distortion) / i1;
  s.distortion_factor = s.i_rms > 0 ? s.i1_rms / s.i_rms : 0;
  // As the steady state's rows give them: one value for one figure.
  s.displacement_factor = factor(steady.displacement_factor);
  s.power_factor = factor(steady.power_factor);
  // Takes the full RMS current, harmonics included, while P and Q1 below use the fundamental
  // alone. With distortion, S is therefore larger than P and Q1 account for.
  s.apparent = s.phases * in.v * s.i_rms;
  // Rounding noise against S reads 0, and never −0 (no current at all).
  const auto power = [&](double x) { return analysis::noise_to_zero(x, s.apparent); };
  // Against a sinusoidal voltage only the fundamental carries mean power.
  s.active = power(s.phases * in.v * s.i1_rms * std::cos(phi));
  // The minus makes a lagging current's reactive power positive: 100 V, 2 A and φ = −30° give +100
  // var.
  s.reactive = power(-s.phases * in.v * s.i1_rms * std::sin(phi));
  if (in.form.iec_class == "D") {
    // Its limits are per watt of each phase's active power.
    s.class_a = analysis::check_class_d(s.i_rms, order_rms, in.v, s.active / s.phases);
    // (The limits are per phase, and so is the power they were taken for.)
    if (const auto at = s.class_a.note.find("; this draws");
        s.phases > 1 && at != std::string::npos) {
      // The 12 is the length of "; this draws" and has to change with that text.
      s.class_a.note.replace(at, 12, "; each phase draws");
    }
  } else {
    s.class_a = analysis::check_class_a(s.i_rms, order_rms, in.v);
  }
  // Runs after either class check so that it overrides the outcome; an all-zero current would
  // otherwise be given a verdict.
  if (!(s.i_rms > 0)) {
    s.class_a.verdict = analysis::Verdict::not_applicable;
    s.class_a.rows.clear();
    s.class_a.note = "no current is drawn";
  } else if (steady.commutation_fails) {
    // What the harmonics leave out is the point here.
    s.class_a.note += std::string(s.class_a.note.empty() ? "" : "; ") +
                      "the commutation fails at every firing, and the supply current is mostly "
                      "a DC component of " +
                      figure(s.i_mean, "A") + ", which the harmonic limits do not cover";
  }
  return s;
}

std::optional<SupplySide> supply_side(const sim::SimState& run) {
  const sim::ConverterSpec* c = run.converter();
  if (!c) return std::nullopt;
  // Reuses the run's own steady state if it has one. The shared pointer keeps either result alive
  // while its steady member is passed by reference below.
  const std::shared_ptr<const sim::LoadResult> load =
      run.load ? run.load : sim::steady_of(*c, run.settings);
  if (!load) return std::nullopt;
  return supply_side(*c, run.settings, load->steady);
}

std::vector<ReportRow> supply_rows(const SupplySide& s) {
  std::vector<ReportRow> rows;
  // Powers get the "three phases" label and the current the "phase a" label; any count above 1 is
  // worded as three.
  const std::string all = s.phases > 1 ? " (three phases)" : "";
  const std::string each = s.phases > 1 ? " (phase a)" : "";
  if (s.dc) {
    rows.push_back({"Supply current, mean", figure(s.i_mean, "A")});
    rows.push_back({"Supply current, RMS", figure(s.i_rms, "A")});
    rows.push_back({"Input power, mean", figure(s.active, "W")});
    return rows;
  }
  rows.push_back({"Supply current, RMS" + each, figure(s.i_rms, "A")});
  // The exact comparison suits an RMS value that is 0 only without current. Returning here keeps
  // the factors, which have no meaning then, out of the table.
  if (s.i_rms == 0) {
    rows.push_back({"Supply side", "no current is drawn"});
    return rows;
  }
  rows.push_back({"Fundamental I_s1, RMS and phase",
                  figure(s.i1_rms, "A") + " at " + sim::format_number(s.i1_phase, 4) + "\u00b0"});
  // The THD is stored as a fraction, so 0.5 reads "50 %".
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
  // Joins the orders with commas: 3, 5 and 7 read "3, 5, 7".
  auto listed = [](const std::vector<int>& orders) {
    std::string out;
    for (std::size_t k = 0; k < orders.size(); ++k) {
      out += (k == 0 ? "" : ", ") + std::to_string(orders[k]);
    }
    return out;
  };
  std::string verdict;
  switch (a.verdict) {
    case analysis::Verdict::pass:
      verdict = "pass";
      break;
    case analysis::Verdict::fail:
      verdict = "fail at h = " + listed(a.failing());
      break;
    case analysis::Verdict::not_applicable:
      verdict = "no verdict";
      break;
  }
  // Added whatever the verdict, so a pass can still name the orders that only just meet their
  // limit.
  if (const std::vector<int> close = a.at_limit(); !close.empty()) {
    verdict += "; within 0.1 % of the limit at h = " + listed(close);
  }
  if (!a.note.empty()) verdict += "; " + a.note;
  const std::string cls = std::string("Class ") + a.iec_class;
  rows.push_back({"IEC 61000-3-2 " + cls, verdict});
  rows.push_back({"What the verdict is",
                  "an idealised check of the computed steady state, not a compliance test"});
  // A null pointer means there is no order to compare, and then the whole order-by-order part is
  // left out.
  if (const analysis::LimitRow* worst = a.worst()) {
    rows.push_back({"Closest order to its limit", "h = " + std::to_string(worst->order) + ": " +
                                                      figure(worst->rms, "A") + " of " +
                                                      figure(worst->limit, "A")});
    // Order by order: the current, its limit and what is left of it.
    rows.push_back({cls + ", order by order", ""});
    for (const analysis::LimitRow& r : a.rows) {
      // Each figure has its own noise scale: the current against the total RMS, the margin against
      // the limit, the share against 100 %.
      std::string value = figure(r.rms, "A", s.i_rms) + " of " + figure(r.limit, "A") +
                          ", margin " + figure(r.margin, "A", r.limit) + " (" +
                          figure(r.share() * 100, "%", 100) + ")";
      if (r.at_limit()) value += ", at the limit";
      // Tested apart from the mark above, so a row may carry both. A margin of exactly 0 is not
      // marked as failing.
      if (r.margin < 0) value += " (fails)";
      rows.push_back({"h = " + std::to_string(r.order), value});
    }
  }
  return rows;
}

}  // namespace study
