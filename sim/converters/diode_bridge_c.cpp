/*
 * Describes a single-phase diode bridge that feeds a capacitor and resistor, optionally through a
 * source inductance. The model and steady callbacks take the same path: check_bridge_supply, then
 * check_scale, then the circuit from circuit_of. The model lets a refusal out as an exception,
 * while steady runs inside steady_or_none. The description is built once and shared by reference.
 */
#include <cmath>
#include <numbers>

#include "sim/capacitor_rectifier.h"
#include "sim/converter.h"
#include "sim/converters/capacitor_bridge.h"

namespace sim {
namespace {

// Turns µF into farads and mH into henries, so 1000 µF becomes 10⁻³ F and 1 mH becomes 10⁻³ H. The
// values are positional and must follow the order of CapacitorRectifier.
CapacitorRectifier circuit_of(const Settings& in) {
  return {in.v, in.f1, in.r, in.value("cload") * 1e-6, in.value("lsource") * 1e-3};
}

// What can be followed: the time constants R C and √(L_s C) within 10¹²
// supply periods and above 10⁻⁴ of one (the search for the diodes'
// switchings steps by a fraction of the faster).
void check_scale(const Settings& in) {
  // The negated comparison refuses NaN as well as zero and negative values.
  if (!(in.value("cload") > 0)) {
    throw EntryFault(
        "\"Capacitance C in \u00b5F\": " + number(in.value("cload")) + " must be above 0", "cload");
  }
  // Zero is allowed and means that the supply feeds the bridge directly.
  if (!(in.value("lsource") >= 0)) {
    throw EntryFault(
        "\"Source Inductance Ls in mH\": " + number(in.value("lsource")) + " must not be negative",
        "lsource");
  }
  // Divides by the supply frequency, so callers run check_bridge_supply beforehand. At 50 Hz the
  // period is 20 ms, and the accepted time constants run from 2 µs to 2·10¹⁰ s.
  const double period = 1 / in.f1, longest = 1e12 * period, shortest = 1e-4 * period;
  const CapacitorRectifier c = circuit_of(in);
  // The entry argument decides which form field is blamed. NaN fails neither bound by a plain
  // comparison, so the lower one is negated to catch it.
  auto check = [&](double tau, const char* what, const char* entry, const std::string& given) {
    if (tau > longest) {
      throw EntryFault(given + " gives " + what + " " + number(tau) +
                           " s, beyond 10^12 supply periods: more than can be followed",
                       entry);
    }
    if (!(tau >= shortest)) {
      throw EntryFault(given + " gives " + what + " " + number(tau) +
                           " s, under 10^-4 of a supply period: too short to follow",
                       entry);
    }
  };
  // For example, 1000 µF against 10 Ω gives 10 ms, half a period at 50 Hz. An R of 0 gives 0 s and
  // is refused here as too short.
  check(c.r * c.c, "a time constant R C of", "cload",
        "\"Capacitance C in \u00b5F\": " + number(in.value("cload")) +
            " \u00b5F against R = " + number(in.r) + " \u03a9");
  // Without this condition Ls = 0 would give a resonance time of 0 s and be refused as too short.
  // With 1 mH and 1000 µF the time is √(10⁻³ · 10⁻³) = 1 ms.
  if (c.ls > 0) {
    check(std::sqrt(c.ls * c.c), "a resonance time \u221a(Ls C) of", "lsource",
          "\"Source Inductance Ls in mH\": " + number(in.value("lsource")) + " mH against C = " +
              number(in.value("cload")) + " \u00b5F" + " (Ls = 0 is an ideal supply)");
  }
}

// Validates nothing itself: it needs a frequency other than 0 and settings that have passed both
// checks.
SteadyState steady_of_circuit(const Settings& in, const base::Control& control) {
  return steady_state_of(capacitor_rectifier_steady(circuit_of(in), control), 1 / in.f1);
}

}  // namespace

// The single-phase diode bridge charging a DC-link capacitor C across R,
// from the supply directly or through a source inductance L_s.
const ConverterSpec& diode_bridge_c_converter() {
  // A function-local static is initialised once, on the first call, even with several threads
  // calling; the returned reference stays valid until the program's static objects are destroyed.
  static const ConverterSpec description = [] {
    ConverterSpec c;
    c.key = "diode-bridge-c";
    c.code = 8;
    c.label = "Diode Bridge with Capacitor";
    c.name = "Diode bridge with DC-link capacitor";
    c.entries = {{"simtime"},
                 {"peamp"},
                 {"freq"},
                 {"rload", "", "", "Resistance R", {1, 1000, 1}},
                 {"cload", "", "", "Capacitance C", {10, 5000, 10}},
                 {"lsource", "", "", "Source inductance Ls", {0, 20, 0.1}}};
    c.step = phase_control_step;
    c.drives_load = true;
    c.reads_e = false;
    c.smoothing = true;
    // Its currents are always computed: every slot is its own.
    c.stored_slots = 4;
    c.load_slots = 0;
    c.supply_current = "i_s";
    c.supply_voltage = "v_s";
    c.period_entry = "freq";
    // Gives the reason an entry is ignored; nullptr stands for entries with nothing to report.
    c.leaves_unread = [](const FormTexts&, std::string_view entry) -> const char* {
      if (entry == "lload") {
        return "Not read: the bridge's load is R with the capacitor C across it; the supply's "
               "inductance is Ls.";
      }
      if (entry == "eload") return "Not read: the bridge's load is R with C across it.";
      return nullptr;
    };
    c.steady_period = [](const Settings& in) { return 1 / in.f1; };
    // The bool is ignored, because the currents are part of every figure here. The numbers beside
    // the keys cover 1 to 4, matching stored_slots.
    c.figure = [](bool) {
      return FigureLayout{{{{{"v_o", 2, "OUTPUT VOLTAGE", Role::output_dc, 2},
                             {"v_s", 1, "INPUT VOLTAGE", Role::input}},
                            "SINGLE PHASE DIODE BRIDGE WITH DC-LINK CAPACITOR",
                            "Volts",
                            "V",
                            true,
                            std::nullopt,
                            true},
                           {{{"i_s", 4, "SUPPLY CURRENT", Role::current_ac},
                             {"i_o", 3, "LOAD CURRENT", Role::current_dc, 2}},
                            "",
                            "Amperes",
                            "A",
                            true}},
                          "Time in ms"};
    };
    c.ac_output = false;
    // Runs before describe, warn, model and steady are assigned below, so anything it set in those
    // would be overwritten.
    sweep_capacitance(c);
    c.describe = [](const Settings& in) {
      return number(in.v) + " V RMS, " + number(in.f1) + " Hz, C " + number(in.value("cload")) +
             " \u00b5F, Ls " + number(in.value("lsource")) + " mH, " + number(in.tt) + " s";
    };
    c.warn = warn_inverted_supply;
    // Both checks precede the solver, and their order matters because check_scale divides by the
    // frequency. The load argument is unused: R comes from the settings.
    c.model = [](const Settings& in, const Load*, bool steady_start, const base::Control& control,
                 std::vector<std::string>& warnings) {
      check_bridge_supply(in);
      check_scale(in);
      Waveforms w = capacitor_rectifier(circuit_of(in), in.tt, steady_start, control);
      return engine_run(std::move(w), in.r, steady_start, steady_of_circuit(in, control), in.f1,
                        "supply frequency", phase_control_step, warnings);
    };
    // Settings the model refuses have no steady state: its figures are not
    // numbers, which reads as none.
    c.steady = [](const Settings& in, const Load&) {
      // Repeats the checks, since steady figures can be asked for without running the model; the
      // empty braces pass a default control.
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
