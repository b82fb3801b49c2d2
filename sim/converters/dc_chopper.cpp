#include <algorithm>

#include "sim/converter.h"

namespace sim {

// The step-down chopper: a switch fed from a DC supply, gated by a sawtooth
// carrier against the duty ratio, with its freewheeling diode and load.
const ConverterSpec& dc_chopper_converter() {
  static const ConverterSpec description = [] {
    ConverterSpec c;
    c.key = "dc-chopper";
    c.code = 5;
    c.label = "DC Chopper";
    c.name = "DC chopper";
    // The RMS entry holds the DC supply voltage (the RMS value of a DC
    // voltage is the voltage itself), the modulation index the duty ratio.
    c.entries = {{"peamp", "The DC chopper reads this as its DC supply voltage V.", "DC supply V"},
                 {"sf", "", "", "Switching frequency", {100, 20000, 100}},
                 {"m",
                  "The DC chopper reads this as its duty ratio D, 0 to 1.",
                  "duty ratio D",
                  "Duty ratio D",
                  {0, 1, 0.001}},
                 {"simtime"},
                 {"rload", "", "", "Resistance R", {0.1, 100, 0.1}},
                 {"lload", "", "", "Inductance L", {0, 500, 1}},
                 {"eload", "", "", "Back-EMF E", {0, 400, 1}}};
    c.step = dc_chopper_step;
    c.drives_load = true;
    c.reads_e = true;
    c.dc_supply = true;
    c.stored_slots = 4;
    c.load_slots = 2;
    c.supply_current = "i_s";  // from the DC supply: no voltage line
    c.period_entry = "sf";
    c.steady_period = [](const Settings& in) { return 1 / in.f2; };
    c.figure = [](bool load_current) {
      FigureLayout f{
          {{{{"carrier", 1, "CARRIER", Role::carrier}, {"duty", 2, "DUTY RATIO", Role::duty}},
            "DC CHOPPER",
            "Per unit",
            "",
            true},
           {{{"gate", 3, "GATE OF S1", Role::gate}}, "", "Gate", "", true, std::pair(-0.05, 1.15)},
           {{{"v_o", 4, "LOAD VOLTAGE", Role::output_dc}},
            "",
            "Volts",
            "V",
            true,
            std::nullopt,
            true}},
          "Time in ms"};
      if (load_current) {
        PanelSpec currents = load_current_panel(5, Role::current_dc, 1);
        currents.lines.push_back({"i_s", 6, "SUPPLY CURRENT", Role::current_dc, 1});
        f.panels.push_back(currents);
      }
      return f;
    };
    c.ac_output = false;
    c.control.entry = "m";
    c.control.caption = "Duty ratio D";
    c.control.range = {0, 1, 0.01};
    c.control.curve = Curve::mean_v;
    c.control.closed_form = [](const Settings& in, double x) {
      return std::clamp(x, 0.0, 1.0) * in.v;
    };
    c.describe = [](const Settings& in) {
      return number(in.v) + " V DC, switching " + number(in.f2) + " Hz, duty ratio " +
             number(in.m1) + ", " + number(in.tt) + " s";
    };
    c.warn = [](const Settings& in, std::vector<std::string>& out) {
      warn_negative_switching(in, out);
      if (in.m1 > 1) {
        out.push_back("the duty ratio " + number(in.m1) + " is above 1: the switch stays on");
      } else if (in.m1 < 0) {
        out.push_back("the duty ratio " + number(in.m1) + " is below 0: the switch stays off");
      }
    };
    // The switching period takes the place of the supply period.
    c.model = [](const Settings& in, const Load* load, bool steady_start,
                 const base::Control& control, std::vector<std::string>& warnings) {
      ModelRun run;
      if (load) {
        run = {chopper_load(in.v, in.f2, in.m1, in.tt, *load, steady_start, control), in.f2};
        if (load->e > 0 && load->e >= in.v) {
          warnings.push_back("the back-EMF " + number(load->e) +
                             " V is at or above the supply voltage, so no current flows");
        }
      } else {
        run = {buck_chopper(in.v, in.f2, in.m1, in.tt, control), in.f2};
      }
      warn_alias(warnings, "switching frequency", in.f2, dc_chopper_step);
      return run;
    };
    // Another duty ratio or supply at the same switching frequency and span:
    // the grid and the carrier stay.
    c.rerun = [](const Settings& in, const Settings& then, const Waveforms& before,
                 const Load* load, const base::Control& control,
                 std::vector<std::string>& warnings) -> std::optional<ModelRun> {
      if (load || before.load || in.f2 != then.f2 || in.tt != then.tt) return std::nullopt;
      ModelRun run{switch_again(in.v, in.m1, before, control), in.f2};
      warn_alias(warnings, "switching frequency", in.f2, dc_chopper_step);
      return run;
    };
    c.steady = [](const Settings& in, const Load& load) {
      return chopper_steady_state(in.v, in.f2, in.m1, load);
    };
    return c;
  }();
  return description;
}

}  // namespace sim
