/*
 * Describes a six-pulse diode bridge with a capacitor across its load R, and runs it through the
 * capacitor rectifier engine. The model and the steady state both check the supply, then the scale
 * of R C, and only then build the circuit from the settings. Neither reads the Load it is handed,
 * since R and C come from the form. All currents are among the stored slots, so the figure is the
 * same with or without a load current asked for.
 */
#include <cmath>

#include "sim/capacitor_rectifier.h"
#include "sim/converter.h"
#include "sim/converters/capacitor_bridge.h"

namespace sim {
namespace {

// The entry is in µF and the engine takes farads, so 1000 becomes 0.001.
ThreePhaseCapacitorRectifier circuit_of(const Settings& in) {
  return {in.v, in.f1, in.r, in.value("cload") * 1e-6};
}

// What can be followed: C above 0 and the time constant R C within 10¹²
// supply periods and above 10⁻⁴ of one, and at most 10⁶ periods.
void check_scale(const Settings& in) {
  // Each message opens with the capacitance as entered, and each fault names cload, even where R
  // or the frequency is what puts R C out of range.
  const std::string given = "\"Capacitance C in \u00b5F\": " + number(in.value("cload"));
  // Written as a negated comparison so that NaN is refused along with 0 and negative values.
  if (!(in.value("cload") > 0)) throw EntryFault(given + " must be above 0", "cload");
  // Divides by the frequency, so both callers run check_bridge_supply first. With 100 Ω, 1000 µF
  // and 50 Hz, R C is 0.1 s, or five periods, and passes.
  const double period = 1 / in.f1, tau = in.r * in.value("cload") * 1e-6;
  const std::string against = given + " \u00b5F against R = " + number(in.r) +
                              " \u03a9 gives a time constant R C of " + number(tau) + " s, ";
  if (tau > 1e12 * period) {
    throw EntryFault(against + "beyond 10^12 supply periods: more than can be followed", "cload");
  }
  // Negated for NaN again; it also stops an R of 0 or below. The lowest values of both sliders, 1
  // Ω and 1 µF, give 1 µs, under the 2 µs needed at 50 Hz, so they are refused.
  if (!(tau >= 1e-4 * period)) {
    throw EntryFault(against + "under 10^-4 of a supply period: too short to follow", "cload");
  }
}

// Shared by the model and the steady state, so the figures given beside a run and those worked out
// alone come from the same solution.
SteadyState steady_of_circuit(const Settings& in, const base::Control& control) {
  return steady_state_of(capacitor_rectifier_steady(circuit_of(in), control), 1 / in.f1);
}

}  // namespace

// The six-pulse diode bridge charging a DC-link capacitor C across R from
// the three-phase supply.
const ConverterSpec& three_phase_diode_bridge_c_converter() {
  static const ConverterSpec description = [] {
    ConverterSpec c;
    c.key = "three-phase-diode-bridge-c";
    c.code = 11;
    c.label = "Three Phase Diode Bridge with Capacitor";
    c.name = "Three-phase diode bridge with DC-link capacitor";
    c.entries = {{"simtime"},
                 {"peamp",
                  "The three-phase bridge reads this as the line-to-neutral RMS voltage V: 230 V "
                  "is the 400 V line-to-line system.",
                  "Line-to-neutral RMS V"},
                 {"freq"},
                 {"rload", "", "", "Resistance R", {1, 1000, 1}},
                 {"cload", "", "", "Capacitance C", {1, 5000, 1}}};
    c.step = phase_control_step;
    c.drives_load = true;
    c.reads_e = false;
    c.smoothing = true;
    c.pulses = 6;
    c.stored_slots = 6;
    // i_o and i_a already have slots 5 and 6 of the six above, so no slots are added for a load.
    c.load_slots = 0;
    c.supply_current = "i_a";
    c.supply_voltage = "v_a";
    c.supply_phases = 3;
    c.period_entry = "freq";
    c.leaves_unread = [](const FormTexts&, std::string_view entry) -> const char* {
      if (entry == "lload" || entry == "eload") {
        return "Not read: the bridge's load is R with the capacitor C across it.";
      }
      if (entry == "lsource")
        return "Not read: the three-phase bridge is fed from an ideal supply.";
      return nullptr;
    };
    c.steady_period = [](const Settings& in) { return 1 / in.f1; };
    c.figure = [](bool) {
      // v_o has to stay the first line of its panel: the mean line, switched on by the last true,
      // is taken from that line. The phase voltages are then drawn over it.
      return FigureLayout{{{{{"v_o", 4, "OUTPUT VOLTAGE", Role::output_dc, 6},
                             {"v_a", 1, "PHASE A VOLTAGE", Role::input},
                             {"v_b", 2, "PHASE B VOLTAGE", Role::input},
                             {"v_c", 3, "PHASE C VOLTAGE", Role::input}},
                            "THREE PHASE DIODE BRIDGE WITH DC-LINK CAPACITOR",
                            "Volts",
                            "V",
                            true,
                            std::nullopt,
                            true},
                           {{{"i_a", 6, "SUPPLY CURRENT A", Role::current_ac},
                             {"i_o", 5, "LOAD CURRENT", Role::current_dc, 6}},
                            "",
                            "Amperes",
                            "A",
                            true}},
                          "Time in ms"};
    };
    c.ac_output = false;
    sweep_capacitance(c);
    c.describe = [](const Settings& in) {
      return number(in.v) + " V RMS line to neutral, " + number(in.f1) + " Hz, C " +
             number(in.value("cload")) + " \u00b5F, " + number(in.tt) + " s";
    };
    c.warn = warn_inverted_supply;
    c.model = [](const Settings& in, const Load*, bool steady_start, const base::Control& control,
                 std::vector<std::string>& warnings) {
      check_bridge_supply(in);
      check_scale(in);
      Waveforms w = capacitor_rectifier(circuit_of(in), in.tt, steady_start, control);
      // Only a start from rest meets an empty capacitor; the steady start begins with it charged,
      // so it gives no warning.
      if (!steady_start) {
        warnings.push_back(
            "from rest the ideal supply charges the empty capacitor at once to the highest line "
            "voltage at t = 0, a current impulse the supply current does not show");
      }
      // The periodic state is solved here for a start from rest as well, not only for a steady
      // one. The waveforms are moved out, so w must not be read afterwards.
      return engine_run(std::move(w), in.r, steady_start, steady_of_circuit(in, control), in.f1,
                        "supply frequency", phase_control_step, warnings);
    };
    c.steady = [](const Settings& in, const Load&) {
      // The same checks in the same order as the model's, but inside steady_or_none, so that a
      // refused entry is dealt with there.
      return steady_or_none([&] {
        check_bridge_supply(in);
        check_scale(in);
        return steady_of_circuit(in, {});
      });
    };
    return c;
  }();
  return description;
}

}  // namespace sim
