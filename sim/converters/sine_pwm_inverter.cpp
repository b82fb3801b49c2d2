#include <limits>

#include "sim/converter.h"

namespace sim {

// The single-phase inverter's sinusoidal PWM: a sawtooth carrier against two
// antiphase references, and the gate patterns of its two switch pairs. It
// drives no load; its output is the difference of its gates, in per unit of
// the DC link.
const ConverterSpec& sine_pwm_inverter_converter() {
  static const ConverterSpec description = [] {
    ConverterSpec c;
    c.key = "sine-pwm-inverter";
    c.code = 3;
    c.label = "Sin PWM Single Phase Inverter";
    c.name = "Sinusoidal-PWM inverter";
    c.entries = {{"simtime"},
                 {"freq", "The inverter reads this as its reference (output) frequency."},
                 {"m", "", "", "Modulation index m", {0, 3, 0.01}},
                 {"sf", "", "", "Switching frequency", {100, 20000, 100}}};
    c.step = sine_pwm_step;
    c.drives_load = false;
    c.reads_e = false;
    c.stored_slots = 5;
    c.period_entry = "sf";
    // The carrier's teeth come at twice the switching frequency: a whole
    // number of them a reference period repeats the pattern every period.
    c.steady_period = [](const Settings& in) {
      return whole_ratio(2 * in.f2, in.f1) ? 1 / in.f1 : 0.0;
    };
    c.figure = [](bool) {
      return FigureLayout{
          {{{{"carrier", 1, "Carrier", Role::carrier},
             {"ref_1", 2, "Reference 1", Role::reference},
             {"ref_2", 3, "Reference 2", Role::reference}},
            "PWM GENERATION FOR SINGLE PHASE INVERTER",
            "Volts",
            "",  // per unit, whatever the caption
            true},
           {{{"gate_1", 4, "PWM FOR SWITCHES S1 AND S2", Role::gate}}, "", "Volts", "", true},
           {{{"gate_2", 5, "PWM FOR SWITCHES S3 AND S4", Role::gate}}, "", "Volts", "", true}},
          "Time in ms"};
    };
    // What one asks about, though the figure draws only its gates.
    c.derived = {
        {"v_o", "OUTPUT VOLTAGE (per unit)", "", Role::output_ac, 1,
         [](const Waveforms& w, std::size_t first, std::size_t last, const base::Control& control) {
           return inverter_output(w, first, last, control);
         }}};
    c.ac_output = true;
    c.control.entry = "m";
    c.control.caption = "Modulation index m";
    c.control.range = {0, 3, 0.02};
    c.control.per_unit = true;
    c.control.curve = Curve::fundamental;
    // The fundamental's peak is m per unit while m is at most 1.
    c.control.closed_form = [](const Settings&, double x) {
      return x <= 1 ? x : std::numeric_limits<double>::quiet_NaN();
    };
    c.describe = [](const Settings& in) {
      return "reference " + number(in.f1) + " Hz, modulation index " + number(in.m1) +
             ", switching " + number(in.f2) + " Hz (carrier " + number(2 * in.f2) + " Hz), " +
             number(in.tt) + " s";
    };
    c.warn = [](const Settings& in, std::vector<std::string>& out) {
      if (in.f1 < 0) {
        out.push_back("the reference frequency " + number(in.f1) +
                      " Hz is negative: the references are mirrored in time, so S1/S2 and S3/S4 "
                      "swap half-periods");
      }
      warn_negative_switching(in, out);
      if (in.m1 < 0) {
        out.push_back("the modulation index " + number(in.m1) +
                      " is negative: the references change sign, so S1/S2 and S3/S4 swap "
                      "half-periods");
      }
    };
    c.model = [](const Settings& in, const Load*, bool, const base::Control& control,
                 std::vector<std::string>& warnings) {
      ModelRun run{sine_pwm(in.f1, in.m1, in.f2, in.tt, control), in.f1};
      warn_alias(warnings, "reference frequency", in.f1, sine_pwm_step);
      warn_alias(warnings, "carrier frequency (twice the switching frequency)", 2 * in.f2,
                 sine_pwm_step);
      return run;
    };
    return c;
  }();
  return description;
}

}  // namespace sim
