/*
 * Builds the description of the six-pulse thyristor bridge: its form entries, figure, warnings,
 * closed form and the functions that run it. Two load models share it: a set ripple-free current
 * I_d goes to the ripple_free_six_pulse functions, any other load to three_phase_bridge and
 * bridge_steady_state. The model, the steady state and the closed form each make that choice for
 * themselves, so a change to the rule has to reach all three. The figure's slot numbers have to
 * agree with stored_slots and load_slots.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "sim/converter.h"
#include "sim/converters/phase_controlled.h"
#include "sim/load.h"
#include "sim/ripple_free.h"

namespace sim {
namespace {

// L_s goes from mH to H here, so an entry of 2 is passed on as 0.002. Both callers run
// check_current and check_ripple_free before this, as nothing is checked here.
RippleFreeSixPulse ripple_free_of(const Settings& in, const Load& load) {
  return {in.v, in.f1, in.a, load.idc, in.value("lsource") * 1e-3};
}

}  // namespace

// The three-phase fully controlled (six-pulse) bridge: six thyristors fired
// 60° apart, α after each one's natural commutation, with double pulses.
const ConverterSpec& three_phase_bridge_converter() {
  // Built once, on the first call, and shared by reference from then on. The lambdas stored in it
  // capture nothing, so a run's inputs reach them through their parameters alone.
  static const ConverterSpec description = [] {
    ConverterSpec c;
    c.key = "three-phase-bridge";
    c.code = 6;
    c.label = "Three Phase Fully Controlled Bridge";
    c.name = "Three-phase fully controlled bridge";
    c.entries = {
        {"simtime"},
        {"peamp",
         "The three-phase bridge reads this as the line-to-neutral RMS voltage V: 230 V is the "
         "400 V line-to-line system.",
         "Line-to-neutral RMS V"},
        {"freq"},
        {"alpha",
         "The three-phase bridge measures \u03b1 from each thyristor's natural "
         "commutation, 30\u00b0 after its phase voltage's rising zero.",
         "",
         "Firing angle \u03b1",
         {0, 180, 1}},
        {"rload", "", "", "Resistance R", {0.1, 100, 0.1}},
        {"lload", "", "", "Inductance L", {0, 500, 1}},
        {"eload", "", "", "Back-EMF E", {0, 600, 1}},
        {"idc", "", "", "Load current Id", {0, 100, 0.5}, true},
        {"lsource",
         "Per phase; read with the ripple-free load Id.",
         "",
         "Source inductance Ls",
         {0, 20, 0.1},
         true}};
    c.leaves_unread = [](const FormTexts& form, std::string_view entry) {
      return unread_beside_ripple_free(form, entry, true);
    };
    c.step = phase_control_step;
    c.drives_load = true;
    c.reads_e = true;
    // Slots 1 to 5 are the angle, the three phase voltages and v_o; the two load slots add i_o as
    // 6 and i_a as 7.
    c.stored_slots = 5;
    c.load_slots = 2;
    c.supply_current = "i_a";  // phase a's, against its phase voltage
    c.supply_voltage = "v_a";
    c.supply_phases = 3;
    c.period_entry = "freq";
    c.steady_period = [](const Settings& in) { return 1 / in.f1; };
    c.figure = [](bool load_current) {
      PanelSpec phases{{{"v_a", 2, "PHASE A VOLTAGE", Role::input},
                        {"v_b", 3, "PHASE B VOLTAGE", Role::input},
                        {"v_c", 4, "PHASE C VOLTAGE", Role::input}},
                       "THREE PHASE FULLY CONTROLLED BRIDGE",
                       "Volts",
                       "V",
                       true};
      // The output repeats six times a supply period, so at 50 Hz its spectrum is that of a 300 Hz
      // wave.
      PanelSpec output{{{"v_o", 5, "LOAD VOLTAGE", Role::output_dc, 6}}, "", "Volts", "V", true};
      output.mean_line = true;
      FigureLayout f{
          {phases, output, {{{"angle", 1, "ANGLE", Role::angle}}, "", "Degrees", "\u00b0", false}},
          "Time in ms"};
      if (load_current) {
        // The currents go in after the two voltage panels, which leaves the angle at the bottom.
        // The load current repeats six times a period like v_o, but phase a's current only once.
        PanelSpec currents = load_current_panel(6, Role::current_dc, 6);
        currents.lines.push_back({"i_a", 7, "SUPPLY CURRENT A", Role::current_ac, 1});
        f.panels.insert(f.panels.begin() + 2, currents);
      }
      return f;
    };
    // At α = 0 the line voltage is already 60° past its rising zero, hence the 60° taken off. With
    // E at half the line peak, asin gives 30°, so the window runs from −30° to 90°.
    c.firing_window =
        "Firing window \u03b1min = asin(E / \u221a3 Vm) \u2212 60\u00b0 to 60\u00b0 \u2212 "
        "\u03b1min";
    c.ac_output = false;
    c.control.entry = "alpha";
    c.control.caption = "Firing angle \u03b1 in degrees";
    c.control.range = {0, 180, 1};
    c.control.curve = Curve::mean_v;
    // A resistive load: (3√6 / π) V cos α up to 60°, then the line voltage
    // is cut at its zeros: (3√6 / π) V (1 + cos(α + 60°)), and 0 from 120°.
    c.control.closed_form_name = "resistive load, or ripple-free Id with its overlap, closed form";
    c.control.closed_form = [](const Settings& in, double x) {
      const double pi = std::numbers::pi;
      const double k = 3 * std::sqrt(6.0) / pi * in.v;
      // Only the angle inside the cosines is clamped; the branches below compare x itself. An x
      // under 0° thus gives the value at 0°, as the warning for a negative angle says.
      const double a = std::clamp(x, 0.0, 180.0) * pi / 180;
      if (const double idc = in.value("idc"); idc > 0) {
        // (3√2 / π) V_LL cos α − 3ωL_s I_d / π, where each overlap ends
        // within 60° and before 180°.
        const double vll = std::sqrt(3.0) * in.v, wl = 2 * pi * in.f1 * in.value("lsource") * 1e-3;
        // The cosine of the angle where the overlap ends. For 230 V, 50 Hz, 1 mH, 10 A and α = 0
        // it is about 1 − 0.011, an overlap of some 8.6°.
        const double ends = std::cos(a) - 2 * wl * idc / (std::numbers::sqrt2 * vll);
        // The test against −1 comes first because acos has no value below it. NaN marks angles
        // where this formula does not hold, rather than a mean of 0.
        if (ends < -1 || std::acos(ends) - a > pi / 3) {
          return std::numeric_limits<double>::quiet_NaN();
        }
        // The overlap's loss does not depend on α: in the same example it is 3 V, leaving about
        // 535 V of 538 V.
        return k * std::cos(a) - 3 * wl * idc / pi;
      }
      // The two branches meet at 60°, where both give k / 2, and the second reaches 0 at 120°, so
      // the curve has no jump.
      if (x <= 60) return k * std::cos(a);
      if (x < 120) return k * (1 + std::cos(a + pi / 3));
      return 0.0;
    };
    c.describe = [](const Settings& in) {
      return number(in.v) + " V RMS line-to-neutral, " + number(in.f1) + " Hz, firing angle " +
             number(in.a) + "\u00b0, " + number(in.tt) + " s";
    };
    c.warn = [](const Settings& in, std::vector<std::string>& out) {
      if (in.f1 < 0) {
        out.push_back("the supply frequency " + number(in.f1) +
                      " Hz is negative: no thyristor is ever fired, so the load sees no voltage");
      }
      if (in.v < 0) {
        out.push_back("the RMS value " + number(in.v) +
                      " V is negative: the phase voltages are computed inverted (shifted by "
                      "180\u00b0) against firings timed for the positive ones");
      }
      if (in.a < 0) {
        out.push_back("the firing angle " + number(in.a) +
                      "\u00b0 is below 0\u00b0: it conducts as at 0\u00b0");
      } else if (in.a > 180) {
        out.push_back("the firing angle " + number(in.a) +
                      "\u00b0 is above 180\u00b0: no thyristor is fired");
      }
    };
    c.model = [](const Settings& in, const Load* load, bool steady_start,
                 const base::Control& control, std::vector<std::string>& warnings) {
      // Comes before the choice of load, so a negative I_d is refused rather than run as an R, L
      // and E load.
      check_current(in);
      if (load && load->ripple_free()) {
        check_ripple_free(in);
        ModelRun run{ripple_free_six_pulse(ripple_free_of(in, *load), in.tt, control), in.f1};
        warn_alias(warnings, "supply frequency", in.f1, phase_control_step);
        return run;
      }
      // Without a load the bridge still needs one to decide when its thyristors stop conducting,
      // so R alone stands in; the flag load != nullptr tells the engine which case it has.
      const Load resistive{in.r, 0, 0};
      ModelRun run{three_phase_bridge(in.v, in.f1, in.a, in.tt, load ? *load : resistive,
                                      load != nullptr, steady_start, control),
                   in.f1};
      // The line voltage's peak is √3 √2 V, about 563 V for 230 V. Asking for E above 0 keeps the
      // warning away when V is 0 and there is no back-EMF.
      if (load && load->e > 0 && load->e >= std::sqrt(3.0) * in.v * std::numbers::sqrt2) {
        warnings.push_back("the back-EMF " + number(load->e) +
                           " V is at or above the line voltage's peak, so no thyristor can "
                           "conduct and no current flows");
      }
      return run;
    };
    c.steady = [](const Settings& in, const Load& load) {
      // A negative I_d is sent on to the second path whatever ripple_free() says, so that
      // check_current meets it, as in the model.
      if (!load.ripple_free() && in.value("idc") >= 0) {
        return bridge_steady_state(in.v, in.f1, in.a, load);
      }
      return steady_or_none([&] {
        check_current(in);
        check_ripple_free(in);
        return ripple_free_six_pulse_steady(ripple_free_of(in, load));
      });
    };
    return c;
  }();
  return description;
}

}  // namespace sim
