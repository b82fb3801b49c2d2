/*
 * Describes the figure of each kind of converter as data: its panels in order, and for each panel
 * the lines, captions and unit. The two rectifiers and the regulator share one layout that varies
 * in title, role and repeats, while the inverter and the chopper have their own. Nothing is drawn
 * here.
 */
#include "plot/figure_layout.h"

namespace plot {

namespace {

// Slot, role and repeats are all that differ between figures, so a load current looks the same in
// each of them.
PanelSpec current_panel(int slot, Role role, int repeats) {
  PanelSpec p{{{slot, "LOAD CURRENT", role, repeats}}, "", "Amperes", "A", true};
  p.extinction_marks = true;
  return p;
}

}  // namespace

FigureLayout figure_layout(int s, bool load_current) {
  const std::string x_caption = "Time in ms";
  switch (s) {
    case sim::half_wave:
    case sim::full_wave:
    case sim::ac_regulator: {
      const char* title = s == sim::half_wave ? "SINGLE PHASE CONTROLLED RECTIFIER-HALF CONTROLLER "
                          : s == sim::full_wave
                              ? "SINGLE PHASE CONTROLLED RECTIFIER-FULL CONTROLLER "
                              : "SINGLE PHASE AC VOLTAGE REGULATOR";
      const Role output = s == sim::ac_regulator ? Role::output_ac : Role::output_dc;
      const int repeats = s == sim::full_wave ? 2 : 1;
      FigureLayout f{{{{{2, "INPUT VOLTAGE", Role::input}, {3, "LOAD VOLTAGE", output, repeats}},
                       title,
                       "Volts",
                       "V",
                       true},
                      {{{1, "ANGLE", Role::angle}}, "", "Degrees", "\u00b0", false}},
                     x_caption};
      if (load_current) {
        const Role current = s == sim::ac_regulator ? Role::current_ac : Role::current_dc;
        // Goes in at position 1, giving the order voltages, current, angle. The chopper can simply
        // append, because its load voltage is already the last panel.
        f.panels.insert(f.panels.begin() + 1, current_panel(4, current, repeats));
      }
      return f;
    }
    case sim::sine_pwm_inverter:
      // load_current is not consulted here: the inverter has the same three panels either way.
      return {{{{{1, "Carrier", Role::carrier},
                 {2, "Reference 1", Role::reference},
                 {3, "Reference 2", Role::reference}},
                "PWM GENERATION FOR SINGLE PHASE INVERTER",
                "Volts",
                "",  // per unit, whatever the caption
                true},
               {{{4, "PWM FOR SWITCHES S1 AND S2", Role::gate}}, "", "Volts", "", true},
               {{{5, "PWM FOR SWITCHES S3 AND S4", Role::gate}}, "", "Volts", "", true}},
              x_caption};
    case sim::dc_chopper: {
      // The fields are filled by position: nullopt in the last panel holds the place where the
      // gate panel has its pair, so that the final true reaches the field after it.
      FigureLayout f{{{{{1, "CARRIER", Role::carrier}, {2, "DUTY RATIO", Role::duty}},
                       "DC CHOPPER",
                       "Per unit",
                       "",
                       true},
                      {{{3, "GATE OF S1", Role::gate}}, "", "Gate", "", true, std::pair(-0.05, 1.15)},
                      {{{4, "LOAD VOLTAGE", Role::output_dc}}, "", "Volts", "V", true, std::nullopt,
                       true}},
                     x_caption};
      if (load_current) f.panels.push_back(current_panel(5, Role::current_dc, 1));
      return f;
    }
    default:
      // A value outside the list gives a layout without panels.
      return {};
  }
}

}  // namespace plot
