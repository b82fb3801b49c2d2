#include "plot/figure_layout.h"

namespace plot {

FigureLayout figure_layout(int s) {
  const std::string x_caption = "Time in ms";
  switch (s) {
    case sim::half_wave:
    case sim::full_wave:
    case sim::ac_regulator: {
      const char* title = s == sim::half_wave ? "SINGLE PHASE CONTROLLED RECTIFIER-HALF CONTROLLER "
                          : s == sim::full_wave
                              ? "SINGLE PHASE CONTROLLED RECTIFIER-FULL CONTROLLER "
                              : "SINGLE PHASE AC VOLTAGE REGULATOR";
      return {{{{{2, "INPUT VOLTAGE"}, {3, "LOAD VOLTAGE"}}, title, "Volts", "V", true},
               {{{1, "ANGLE", false}}, "", "Degrees", "\u00b0", false}},
              x_caption};
    }
    case sim::sine_pwm_inverter:
      return {{{{{1, "Carrier"}, {2, "Reference 1"}, {3, "Reference 2"}},
                "PWM GENERATION FOR SINGLE PHASE INVERTER",
                "Volts",
                "V",
                true},
               {{{4, "PWM FOR SWITCHES S1 AND S2", false}}, "", "Volts", "V", true},
               {{{5, "PWM FOR SWITCHES S3 AND S4", false}}, "", "Volts", "V", true}},
              x_caption};
    case sim::dc_chopper:
      return {{{{{1, "CARRIER", false}, {2, "DUTY RATIO", false}}, "DC CHOPPER", "Per unit", "", true},
               {{{3, "GATE OF S1", false}}, "", "Gate", "", true, std::pair(-0.05, 1.15)},
               {{{4, "LOAD VOLTAGE"}}, "", "Volts", "V", true, std::nullopt, true}},
              x_caption};
    default:
      return {};
  }
}

}  // namespace plot
