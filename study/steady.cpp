/*
 * Turns a computed steady state into three forms: table rows as text, keyed numbers for programs,
 * and a one-line caption. All three sort the converter into a family with the same tests in the
 * same order: star load, smoothing capacitor, DC-DC, ripple-free load, then the phase-controlled
 * converters and the chopper. The flags in the steady state then decide which figures make sense.
 * Rounding noise is cut against a scale chosen for each quantity, and rows and figures need the
 * same scale for a quantity, or the table could show 0 where a program reads 1e-14. A figure added
 * to one form usually needs its counterpart in the other.
 */
#include "study/steady.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "analysis/statistics.h"
#include "sim/converter.h"
#include "sim/parse.h"

namespace study {

// Noise is zeroed before the digits are formatted, so it is judged on the full value. With a scale
// of 300 the cut is 3e-7: 1e-8 reads 0, while 325.269 V reads "325.27 V". The unit is
// dereferenced, so pass "" and not null for a bare number.
std::string figure(double x, const char* unit, double scale) {
  std::string out = sim::format_number(analysis::noise_to_zero(x, scale), 5);
  // An empty unit adds no trailing space, which lets degrees() attach its sign directly.
  if (*unit) out += std::string(" ") + unit;
  return out;
}

// The clamp comes after the noise cut: 1.0000000002 becomes 1 and 1e-12 becomes 0. The sign is
// kept, so a negative factor stays negative.
double factor(double x) { return std::clamp(analysis::noise_to_zero(x, 1), -1.0, 1.0); }

namespace {

// The numeric twin of figure(): steady_figures passes its values through here to get the same cut
// as the text rows. With the default scale of 0 nothing counts as small, so a quantity that can
// cancel to nearly 0 needs a scale of its own.
double clean(double x, double scale = 0) { return analysis::noise_to_zero(x, scale); }

// Takes degrees, not radians, and writes 30 as "30°" with no space before the sign.
std::string degrees(double x) { return figure(x, "") + "\u00b0"; }

// Takes seconds: 2.5e-5 reads "25 µs".
std::string microseconds(double s) { return figure(s * 1e6, "\u00b5s"); }

// The chopper's current ends are rounding against the larger of the peak
// and what the output voltage drives through R (at a duty ratio of 1e-307
// both are, and would read Imin above Imax).
double current_scale(const sim::LoadResult& result) {
  // With Imax at 2 A, 100 V RMS and 10 Ω the scale is 10 A, so a current end below 1e-8 A reads 0.
  // Both ends must be cut against this one scale to stay in order.
  return std::max(std::fabs(result.steady.i_max), result.steady.v_rms / result.load.r);
}

// A capacitor's output: the diodes' conduction each half-cycle, the
// output's extremes and ripple, then as the others.
std::vector<ReportRow> smoothing_rows(const sim::LoadResult& result, const sim::ConverterSpec& c) {
  const sim::SteadyState& st = result.steady;
  std::vector<ReportRow> rows;
  // Continuous conduction has no start or end angle to quote, so words replace the span.
  if (st.continuous) {
    rows.push_back({"Diodes' conduction", "continuous conduction"});
  } else {
    // In this family alpha_min is the angle where conduction starts; in the thyristor rows of
    // steady_rows it is the lower edge of the firing window.
    std::string span = "from " + degrees(st.alpha_min) + " to " + degrees(st.extinction);
    // Pulses (a source inductance ringing with C) conduct for less in all.
    const double whole = st.extinction - st.alpha_min;
    // The total is compared with the span by a relative tolerance, since equal angles may differ
    // in their last bits. From 60° to 110°, a conduction of 50° reads ", 50°", but 42° reads ",
    // 42° in all" because the current paused in between.
    span += std::fabs(st.conduction - whole) > 1e-9 * whole
                ? ", " + degrees(st.conduction) + " in all"
                : ", " + degrees(st.conduction);
    // The six-pulse bridge's pairs alike: pair ab's, in phase a's angle.
    rows.push_back({c.pulses == 6 ? "Pair ab conducts" : "Diodes conduct each half-cycle", span});
  }
  rows.push_back({"Output voltage, max", figure(st.v_max, "V")});
  rows.push_back({"Output voltage, min", figure(st.v_min, "V")});
  // The difference of two nearly equal voltages carries their rounding, so it is judged against
  // the maximum: at 300 V a ripple below 3e-7 V reads 0.
  rows.push_back({"Ripple, peak to peak", figure(st.v_max - st.v_min, "V", st.v_max)});
  rows.push_back({"Output voltage, mean", figure(st.v_mean, "V")});
  rows.push_back({"Output voltage, RMS", figure(st.v_rms, "V")});
  rows.push_back({"Load current, mean", figure(st.i_mean, "A")});
  rows.push_back({"Load current, RMS", figure(st.i_rms, "A")});
  rows.push_back({"Power into R", figure(st.p_r, "W")});
  rows.push_back({"Supply current, peak", figure(st.supply.peak, "A")});
  rows.push_back({"Input power factor", figure(factor(st.power_factor), "")});
  rows.push_back({"Displacement factor", figure(factor(st.displacement_factor), "")});
  return rows;
}

// A DC-DC converter's inductor: whether its current stops each period.
std::string conduction_mode(const sim::SteadyState& st) {
  // No current has to be ruled out first, because the last return takes whatever is left to be
  // discontinuous conduction.
  if (!st.conducts) return "none: no current flows";
  if (st.continuous) return "continuous (CCM)";
  // The idle time is what conduction leaves of the period: 35 µs of conduction in a 50 µs period
  // gives "0 for 15 µs of each 50 µs period".
  return "discontinuous (DCM): the inductor's current is 0 for " +
         microseconds(st.period - st.conduction) + " of each " + microseconds(st.period) +
         " period";
}

std::vector<ReportRow> dc_dc_rows(const sim::SteadyState& st) {
  std::vector<ReportRow> rows;
  rows.push_back({"Conduction mode", conduction_mode(st)});
  // K equal to K_crit counts as CCM. This remark compares the two numbers only, whereas the row
  // above follows the conducts and continuous flags, so the two rows need not agree.
  rows.push_back({"K = 2L / (R T) against K_crit",
                  figure(st.k, "") + " against " + figure(st.k_crit, "") +
                      (st.k >= st.k_crit ? " (K at or above it: CCM when ideal)"
                                         : " (K below it: DCM when ideal)")});
  rows.push_back({"Output voltage, max", figure(st.v_max, "V")});
  // (An output that all but dies while the switch is on reads 0, not 1e-33.)
  rows.push_back({"Output voltage, min", figure(st.v_min, "V", st.v_max)});
  rows.push_back({"Ripple, peak to peak", figure(st.v_max - st.v_min, "V", st.v_max)});
  rows.push_back({"Output voltage, mean", figure(st.v_mean, "V")});
  rows.push_back({"Output voltage, RMS", figure(st.v_rms, "V")});
  // One scale serves mean, max and min, taken from the larger end by magnitude. With a peak of 4
  // A, a minimum of 1e-12 A is below the 4e-9 A cut and reads 0, as it should when the current
  // stops each period.
  const double scale = std::max(std::fabs(st.i_l_max), std::fabs(st.i_l_min));
  rows.push_back({"Inductor current, mean", figure(st.i_l_mean, "A", scale)});
  rows.push_back({"Inductor current, max", figure(st.i_l_max, "A", scale)});
  rows.push_back({"Inductor current, min", figure(st.i_l_min, "A", scale)});
  // The ripple is V D T / L, however small against the current it rides on:
  // rounding is judged against V T / L.
  rows.push_back(
      {"Inductor current, ripple peak to peak", figure(st.i_l_max - st.i_l_min, "A", st.i_l_rise)});
  rows.push_back({"Load current, mean", figure(st.i_mean, "A")});
  rows.push_back({"Load current, RMS", figure(st.i_rms, "A")});
  rows.push_back({"Power into R", figure(st.p_r, "W")});
  return rows;
}

// A ripple-free load fed through the supply's inductance: each
// commutation's overlap, what it costs the output, and whether it completes.
std::vector<ReportRow> ripple_free_rows(const sim::LoadResult& result,
                                        const sim::ConverterSpec& c) {
  const sim::SteadyState& st = result.steady;
  std::vector<ReportRow> rows;
  rows.push_back({"Load", "ripple-free current Id = " + figure(result.load.idc, "A")});
  // The half-controlled bridge is fed from an ideal supply: no overlap.
  if (!c.reads("lsource")) {
  } else if (st.commutation_fails) {
    // A failed commutation has no overlap or drop to quote, so this row with the time of the first
    // failure replaces both.
    rows.push_back(
        {"Commutation", "fails at every firing, the first at t = " + figure(st.failed_at, "s") +
                            ": \u03b1 + \u03bc would pass 180\u00b0, and the "
                            "outgoing pair keeps the load"});
  } else {
    // The overlap is judged against a full turn, so an angle below 3.6e-7° reads 0.
    rows.push_back({"Overlap angle \u03bc", degrees(clean(st.overlap, 360))});
    rows.push_back({"Drop against Ls = 0", figure(st.overlap_drop, "V", st.v_rms)});
  }
  // The mean can cancel to nearly 0 while the voltage itself is large, so its noise is measured
  // against the RMS value.
  rows.push_back({"Load voltage, mean", figure(st.v_mean, "V", st.v_rms)});
  rows.push_back({"Load voltage, RMS", figure(st.v_rms, "V")});
  // The power follows the mean voltage through 0, so its scale is the RMS voltage times Id: 200 V
  // and 10 A put the cut at 2e-6 W.
  rows.push_back(
      {"Power into the load, Vd Id", figure(st.p_load, "W", st.v_rms * result.load.idc)});
  rows.push_back({"Supply current, peak", figure(st.supply.peak, "A")});
  // Without supply current both factors would be a ratio of 0 to 0, so words stand in for a
  // number.
  const bool current = st.supply.rms > 0;
  rows.push_back(
      {"Input power factor", current ? figure(factor(st.power_factor), "") : "no current"});
  rows.push_back(
      {"Displacement factor", current ? figure(factor(st.displacement_factor), "") : "no current"});
  return rows;
}

}  // namespace

// Each family returns from its own branch, so the order of the tests decides where a converter
// with several flags set ends up. Keep it in step with steady_figures and steady_summary.
std::vector<ReportRow> steady_rows(const sim::LoadResult& result, const sim::ConverterSpec& c) {
  const sim::SteadyState& st = result.steady;
  std::vector<ReportRow> rows;
  if (c.star_load) {
    // Per phase of a balanced star; the power is the three phases'.
    rows.push_back({"Phase voltage v_an, RMS", figure(st.v_rms, "V")});
    rows.push_back({"Phase current, RMS", figure(st.i_rms, "A")});
    rows.push_back({"Power into the load (three phases)", figure(st.p_r, "W")});
    // The factor here is the load's, so it depends on whether the load conducts and not on the
    // supply's RMS current.
    rows.push_back(
        {"Load power factor", st.conducts ? figure(factor(st.power_factor), "") : "no current"});
    return rows;
  }
  if (c.smoothing) return smoothing_rows(result, c);
  if (c.dc_dc) return dc_dc_rows(st);
  if (st.ripple_free) return ripple_free_rows(result, c);
  // DC-DC converters have already returned, so a DC supply at this point means the chopper.
  const bool chopper = c.dc_supply;
  if (!st.conducts) {
    rows.push_back({"Current", "none flows"});
  } else if (st.continuous) {
    rows.push_back({"Conduction", "continuous conduction"});
  } else if (chopper) {
    // The unit of extinction depends on the family: seconds after switch-on for the chopper,
    // degrees for the phase-controlled converters below.
    rows.push_back({"Current dies after switch-on", microseconds(st.extinction) + " of each " +
                                                        microseconds(st.period) + " period"});
  } else {
    rows.push_back({"Extinction angle \u03b2", degrees(st.extinction)});
    rows.push_back({"Conduction angle \u03b2 \u2212 \u03b1", degrees(st.conduction)});
  }
  // The firing window applies only with a positive E. The row appears even when no current flows,
  // since it may explain why.
  if (!chopper && result.load.e > 0) {
    // The supply is above E only between α_min and 180° − α_min: a firing
    // outside that window finds the thyristor reverse biased against E.
    rows.push_back({c.firing_window, st.emf_blocks
                                         ? std::string("none: E is at or above the supply's peak")
                                         : degrees(st.alpha_min) + " to " + degrees(st.alpha_max) +
                                               "; fired outside it, no current flows"});
  }
  // Without current there are no ends to show, and the row "none flows" has already said so.
  if (chopper && st.conducts) {
    const double scale = current_scale(result);
    rows.push_back({"Current at switch-off, Imax", figure(st.i_max, "A", scale)});
    rows.push_back({"Current at switch-on, Imin", figure(st.i_min, "A", scale)});
  }
  rows.push_back({"Load voltage, mean", figure(st.v_mean, "V", st.v_rms)});
  rows.push_back({"Load voltage, RMS", figure(st.v_rms, "V")});
  // An AC load's mean current is 0 apart from rounding, so the RMS current sets the scale.
  rows.push_back({"Load current, mean", figure(st.i_mean, "A", st.i_rms)});
  rows.push_back({"Load current, RMS", figure(st.i_rms, "A")});
  rows.push_back({"Power into R", figure(st.p_r, "W")});
  // The power into E is judged against the whole load power, of which it is a part.
  if (c.reads_e) rows.push_back({"Power into E", figure(st.p_e, "W", st.p_load)});
  if (!chopper) {
    const bool current = st.supply.rms > 0;
    rows.push_back(
        {"Input power factor", current ? figure(factor(st.power_factor), "") : "no current"});
    rows.push_back({"Displacement factor",
                    current ? figure(factor(st.displacement_factor), "") : "no current"});
  }
  return rows;
}

// Follows the branches of steady_rows, with numbers in base units and no words except through
// text. A caller must look figures up by key and not by position, since the list varies with the
// family and with the run.
std::vector<SteadyFigure> steady_figures(const sim::LoadResult& result,
                                         const sim::ConverterSpec& c) {
  const sim::SteadyState& st = result.steady;
  // NaN marks a figure that has no value, as distinct from a real 0. It compares unequal even to
  // itself, so test it with std::isnan.
  const double none = std::nan("");
  std::vector<SteadyFigure> out;
  if (c.star_load) {
    out = {{"v_an_rms", clean(st.v_rms), "V"},
           {"i_a_rms", clean(st.i_rms), "A"},
           {"power_r", clean(st.p_r), "W"},
           {"load_power_factor", st.conducts ? factor(st.power_factor) : none, ""}};
    return out;
  }
  if (c.smoothing) {
    out = {{"conduction_deg", clean(st.conduction), "deg"},
           {"v_o_mean", clean(st.v_mean), "V"},
           {"v_o_rms", clean(st.v_rms), "V"},
           {"v_o_max", clean(st.v_max), "V"},
           {"v_o_min", clean(st.v_min), "V"},
           {"v_o_ripple_pp", clean(st.v_max - st.v_min, st.v_max), "V"},
           {"i_o_mean", clean(st.i_mean), "A"},
           {"i_o_rms", clean(st.i_rms), "A"},
           {"power_r", clean(st.p_r), "W"},
           {"i_s_peak", clean(st.supply.peak), "A"},
           {"i_s_rms", clean(st.supply.rms), "A"},
           {"power_factor", factor(st.power_factor), ""},
           {"displacement_factor", factor(st.displacement_factor), ""}};
    return out;
  }
  if (c.dc_dc) {
    const double scale = std::max(std::fabs(st.i_l_max), std::fabs(st.i_l_min));
    // The mode is a word, so its value is NaN. The text field is a bare pointer: string literals
    // last for the whole program, while a pointer into a temporary std::string would dangle.
    out = {{"mode", none, "",
            !st.conducts    ? "none"
            : st.continuous ? "ccm"
                            : "dcm"},
           {"k", clean(st.k), ""},
           {"k_crit", clean(st.k_crit), ""},
           {"v_o_mean", clean(st.v_mean), "V"},
           {"v_o_rms", clean(st.v_rms), "V"},
           {"v_o_max", clean(st.v_max), "V"},
           {"v_o_min", clean(st.v_min, st.v_max), "V"},
           {"v_o_ripple_pp", clean(st.v_max - st.v_min, st.v_max), "V"},
           {"i_l_mean", clean(st.i_l_mean, scale), "A"},
           {"i_l_max", clean(st.i_l_max, scale), "A"},
           {"i_l_min", clean(st.i_l_min, scale), "A"},
           {"i_l_ripple_pp", clean(st.i_l_max - st.i_l_min, st.i_l_rise), "A"},
           {"i_o_mean", clean(st.i_mean), "A"},
           {"power_r", clean(st.p_r), "W"},
           {"i_s_mean", clean(st.supply.mean, st.supply.rms), "A"},
           {"i_s_rms", clean(st.supply.rms), "A"},
           {"i_s_peak", clean(st.supply.peak), "A"}};
    return out;
  }
  if (st.ripple_free) {
    const bool current = st.supply.rms > 0;
    // When the commutation fails, the overlap keys stay in the list with NaN, whereas the table
    // drops their rows. A converter that does not read lsource has none of the three keys.
    if (c.reads("lsource")) {
      out = {
          {"commutation", none, "", st.commutation_fails ? "fails" : "completes"},
          {"overlap_deg", st.commutation_fails ? none : clean(st.overlap, 360), "deg"},
          {"overlap_drop_v", st.commutation_fails ? none : clean(st.overlap_drop, st.v_rms), "V"}};
    }
    // Kept apart from the list above because these figures apply with or without a source
    // inductance; they are appended to whatever out holds.
    const std::vector<SteadyFigure> rest = {
        {"v_o_mean", clean(st.v_mean, st.v_rms), "V"},
        {"v_o_rms", clean(st.v_rms), "V"},
        {"i_o_mean", clean(st.i_mean), "A"},
        {"power_load", clean(st.p_load, st.v_rms * st.i_mean), "W"},
        {"i_s_peak", clean(st.supply.peak), "A"},
        {"i_s_rms", clean(st.supply.rms), "A"},
        {"power_factor", current ? factor(st.power_factor) : none, ""},
        {"displacement_factor", current ? factor(st.displacement_factor) : none, ""}};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }
  const bool chopper = c.dc_supply;
  // Continuous conduction and no current at all are words in the table and add no key here, so the
  // missing extinction figures do not tell the two apart.
  if (st.conducts && !st.continuous) {
    if (chopper) {
      // Stays in seconds: what the table shows as 25 µs is 2.5e-5 here.
      out.push_back({"extinction_s", clean(st.extinction), "s"});
      out.push_back({"period_s", clean(st.period), "s"});
    } else {
      out.push_back({"beta_deg", clean(st.extinction), "deg"});
      out.push_back({"conduction_deg", clean(st.conduction), "deg"});
    }
  }
  // If E blocks the supply altogether there is no window, so both keys are left out where the
  // table says "none".
  if (!chopper && result.load.e > 0 && !st.emf_blocks) {
    out.push_back({"alpha_min_deg", clean(st.alpha_min), "deg"});
    out.push_back({"alpha_max_deg", clean(st.alpha_max), "deg"});
  }
  // Both ends use the scale of the table's rows, so Imin cannot come out above Imax through noise
  // here either.
  if (chopper && st.conducts) {
    const double scale = current_scale(result);
    out.push_back({"i_max", clean(st.i_max, scale), "A"});
    out.push_back({"i_min", clean(st.i_min, scale), "A"});
  }
  out.push_back({"v_o_mean", clean(st.v_mean, st.v_rms), "V"});
  out.push_back({"v_o_rms", clean(st.v_rms), "V"});
  out.push_back({"i_o_mean", clean(st.i_mean, st.i_rms), "A"});
  out.push_back({"i_o_rms", clean(st.i_rms), "A"});
  out.push_back({"power_r", clean(st.p_r), "W"});
  if (c.reads_e) out.push_back({"power_e", clean(st.p_e, st.p_load), "W"});
  if (!chopper) {
    const bool current = st.supply.rms > 0;
    out.push_back({"power_factor", current ? factor(st.power_factor) : none, ""});
    out.push_back({"displacement_factor", current ? factor(st.displacement_factor) : none, ""});
  }
  return out;
}

// Uses figure() as the table does, so the caption and the rows show the same digits for the
// voltages and currents they share.
std::string steady_summary(const sim::LoadResult& result, const sim::ConverterSpec& c) {
  const sim::SteadyState& st = result.steady;
  std::string out = "Steady state: ";
  // Comes before the choice of family, so the branches below can take it that current flows.
  if (!st.conducts) return out + "no current flows.";
  if (c.star_load) {
    return out + "phase current " + figure(st.i_rms, "A") + " RMS, power " + figure(st.p_r, "W") +
           ", load power factor " + figure(st.power_factor, "") + ".";
  }
  if (c.smoothing) {
    // With six pulses the angle is that of one pulse; otherwise it belongs to a half-cycle.
    out += st.continuous ? "continuous conduction"
                         : "the diodes conduct " + degrees(st.conduction) +
                               (c.pulses == 6 ? " a pulse" : " a half-cycle");
    return out + "; mean " + figure(st.v_mean, "V") + ", ripple " +
           figure(st.v_max - st.v_min, "V", st.v_max) + " peak to peak.";
  }
  if (c.dc_dc) {
    // No current has already returned, so here "not continuous" can only mean discontinuous.
    return out +
           (st.continuous ? "continuous conduction (CCM)" : "discontinuous conduction (DCM)") +
           "; mean " + figure(st.v_mean, "V") + ", ripple " +
           figure(st.v_max - st.v_min, "V", st.v_max) + " peak to peak.";
  }
  if (st.ripple_free) {
    // Failure is tested first because the overlap has no meaning then. A converter that does not
    // read lsource gets the plain wording, without an angle.
    out += st.commutation_fails ? "the commutation fails at every firing"
           : c.reads("lsource")
               ? "ripple-free Id, overlap \u03bc " + degrees(clean(st.overlap, 360))
               : std::string("ripple-free Id");
    return out + "; mean " + figure(st.v_mean, "V", st.v_rms) + ".";
  }
  if (st.continuous) {
    out += "continuous conduction";
  } else if (c.dc_supply) {
    out += "the current dies " + microseconds(st.extinction) + " after switch-on";
  } else {
    out += "\u03b2 " + degrees(st.extinction) + ", conduction " + degrees(st.conduction);
  }
  // An AC load's means are 0: its RMS values say more.
  if (c.ac_output) {
    return out + "; RMS " + figure(st.v_rms, "V") + ", " + figure(st.i_rms, "A") + ".";
  }
  // The same scales as in the rows, so a mean that cancels reads 0 here too.
  return out + "; mean " + figure(st.v_mean, "V", st.v_rms) + ", " +
         figure(st.i_mean, "A", st.i_rms) + ".";
}

}  // namespace study
