/*
 * Turns a short record into the full description of a single-phase converter whose thyristors are
 * fired at an angle. What happens in the second half-cycle (blocked, inverted or passed) decides
 * the rest: output kind, back-EMF, current slots and textbook curve. The functions stored in the
 * description run long after this builder returns, so they capture values and never the record. A
 * run goes through model, or through rerun when only the firing angle of a resistive run has
 * moved.
 */
#include "sim/converters/phase_controlled.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sim {

// The key, label and name are kept as pointers, so they must outlive the description; the callers
// pass string literals.
ConverterSpec phase_controlled(const PhaseControlled& p) {
  const bool ac = p.second == SecondHalf::passed;
  // The bridge turns the second half-cycle over, so its output repeats twice in each supply
  // period.
  const int repeats = p.second == SecondHalf::inverted ? 2 : 1;
  const Role output = ac ? Role::output_ac : Role::output_dc;
  ConverterSpec c;
  c.key = p.key;
  c.code = p.code;
  c.label = p.label;
  c.name = p.name;
  c.entries = {{"simtime"},
               {"peamp"},
               {"freq"},
               {"alpha", "", "", "Firing angle \u03b1", {0, 180, 1}},
               {"rload", "", "", "Resistance R", {0.1, 100, 0.1}},
               {"lload", "", "", "Inductance L", {0, 500, 1}}};
  // An AC load: a DC back-EMF has no place in it.
  if (!ac) c.entries.push_back({"eload", "", "", "Back-EMF E", {0, 400, 1}});
  c.step = phase_control_step;
  c.drives_load = true;
  // Must agree with the entries above: eload is listed exactly when this is true.
  c.reads_e = !ac;
  // Slots 1 to 3 hold angle, input and load voltage, as the figure numbers them. A load's currents
  // start at 4, and the bridge needs slot 5 as well because its supply current differs from its
  // load current.
  c.stored_slots = 3;
  c.load_slots = p.second == SecondHalf::inverted ? 2 : 1;
  c.supply_current = "i_s";
  c.supply_voltage = "v_s";
  c.period_entry = "freq";
  c.steady_period = [](const Settings& in) { return 1 / in.f1; };
  // The title is copied into a string of the closure's own, since p may be gone when the figure is
  // asked for.
  c.figure = [title = std::string(p.title), output, repeats, ac](bool load_current) {
    FigureLayout f{
        {{{{"v_s", 2, "INPUT VOLTAGE", Role::input}, {"v_o", 3, "LOAD VOLTAGE", output, repeats}},
          title,
          "Volts",
          "V",
          true},
         {{{"angle", 1, "ANGLE", Role::angle}}, "", "Degrees", "\u00b0", false}},
        "Time in ms"};
    if (load_current) {
      PanelSpec currents = load_current_panel(4, ac ? Role::current_ac : Role::current_dc, repeats);
      // What the supply gives: ±i for the bridge; the load current itself
      // for the others, drawn over it.
      currents.lines.push_back(
          {"i_s", repeats == 2 ? 5 : 4, "SUPPLY CURRENT", Role::current_ac, 1});
      // Placed second, so the current sits right below the voltages and above the angle.
      f.panels.insert(f.panels.begin() + 1, currents);
    }
    return f;
  };
  c.ac_output = ac;
  c.control.entry = "alpha";
  c.control.caption = "Firing angle \u03b1 in degrees";
  c.control.range = {0, 180, 1};
  // The regulator's two half-cycles cancel in the mean, so its characteristic plots the RMS value
  // instead.
  c.control.curve = ac ? Curve::rms_v : Curve::mean_v;
  // These are the curves for a resistive load. At 230 V and 90°, vm is 325.3 V, giving a mean of
  // 51.8 V for the half-wave rectifier, 103.5 V for the bridge, and 162.6 V RMS for the regulator.
  c.control.closed_form = [second = p.second](const Settings& in, double x) {
    const double pi = std::numbers::pi;
    const double vm = in.v * std::numbers::sqrt2;
    const double a = std::clamp(x, 0.0, 180.0) * pi / 180;
    switch (second) {
      case SecondHalf::blocked:
        return vm * (1 + std::cos(a)) / (2 * pi);
      case SecondHalf::inverted:
        return vm * (1 + std::cos(a)) / pi;
      case SecondHalf::passed:
        // Near 180° the terms cancel and rounding can leave a tiny negative number; max keeps the
        // square root from returning NaN.
        return in.v * std::sqrt(std::max(0.0, 1 - a / pi + std::sin(2 * a) / (2 * pi)));
    }
    return std::numeric_limits<double>::quiet_NaN();
  };
  c.describe = [](const Settings& in) {
    return number(in.v) + " V RMS, " + number(in.f1) + " Hz, firing angle " + number(in.a) +
           "\u00b0, " + number(in.tt) + " s";
  };
  // Only adds messages; the settings go to the model unchanged. Angles of exactly 0° and 180° give
  // no message.
  c.warn = [](const Settings& in, std::vector<std::string>& out) {
    if (in.f1 < 0) {
      out.push_back("the supply frequency " + number(in.f1) +
                    " Hz is negative: the angle then runs from 360\u00b0 to 720\u00b0, outside "
                    "every firing window, so the load sees no voltage");
    }
    if (in.v < 0) {
      out.push_back("the RMS value " + number(in.v) +
                    " V is negative: the supply is computed inverted (shifted by 180\u00b0), so "
                    "the thyristors are reverse-biased when fired and the load sees no voltage");
    }
    if (in.a < 0) {
      out.push_back("the firing angle " + number(in.a) +
                    "\u00b0 is below 0\u00b0: it conducts as at 0\u00b0");
    } else if (in.a > 180) {
      out.push_back("the firing angle " + number(in.a) +
                    "\u00b0 is above 180\u00b0: the load sees no voltage");
    }
  };
  c.model = [second = p.second](const Settings& in, const Load* load, bool steady_start,
                                const base::Control& control, std::vector<std::string>& warnings) {
    if (load) {
      ModelRun run{
          phase_control_load(second, in.v, in.f1, in.a, in.tt, *load, steady_start, control),
          in.f1};
      // Compared with the peak, not the RMS value: at 230 V the limit is about 325.3 V. The test
      // for e > 0 keeps a zero supply without back-EMF from giving this message.
      if (load->e > 0 && load->e >= in.v * std::numbers::sqrt2) {
        warnings.push_back("the back-EMF " + number(load->e) +
                           " V is at or above the supply's peak, so no thyristor can "
                           "conduct and no current flows");
      }
      return run;
    }
    ModelRun run{phase_control(second, in.v, in.f1, in.a, in.tt, control), in.f1};
    warn_alias(warnings, "supply frequency", in.f1, phase_control_step);
    return run;
  };
  // Another firing angle on the same supply and span: the grid, the angle
  // and the input stay; only the load voltage is fired again.
  c.rerun = [second = p.second](const Settings& in, const Settings& then, const Waveforms& before,
                                const Load* load, const base::Control& control,
                                std::vector<std::string>& warnings) -> std::optional<ModelRun> {
    // Reuse needs both runs resistive, with supply voltage, frequency and span exactly equal,
    // because the stored grid, angle and input are taken over as they are. A negative supply is
    // left to the full model.
    if (load || before.load || in.v != then.v || in.f1 != then.f1 || in.tt != then.tt || in.v < 0) {
      return std::nullopt;
    }
    ModelRun run{refire(second, in.a, before, control), in.f1};
    // The warning is given again because each run reports its own, and a rerun must say what the
    // model would.
    warn_alias(warnings, "supply frequency", in.f1, phase_control_step);
    return run;
  };
  // Takes no time span: the periodic state follows from supply, angle and load alone.
  c.steady = [second = p.second](const Settings& in, const Load& load) {
    return phase_steady_state(second, in.v, in.f1, in.a, load);
  };
  return c;
}

}  // namespace sim
