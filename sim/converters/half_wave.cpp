#include "sim/converters/phase_controlled.h"

namespace sim {

// The half-wave controlled rectifier: one thyristor passes the supply from the firing angle until
// its current dies.
const ConverterSpec& half_wave_converter() {
  static const ConverterSpec description = phase_controlled(
      {"half-wave", 1, "Half Wave Controlled Rectifier", "Half-wave controlled rectifier",
       "SINGLE PHASE CONTROLLED RECTIFIER-HALF CONTROLLER ", SecondHalf::blocked});
  return description;
}

}  // namespace sim
