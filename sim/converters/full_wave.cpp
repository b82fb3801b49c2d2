#include "sim/converters/phase_controlled.h"

namespace sim {

// The fully controlled single-phase bridge: two thyristor pairs, each fired at the firing angle of
// its half-cycle.
const ConverterSpec& full_wave_converter() {
  static const ConverterSpec description = [] {
    ConverterSpec c = phase_controlled(
        {"full-wave", 2, "Full Wave Controlled Rectifier", "Full-wave controlled rectifier",
         "SINGLE PHASE CONTROLLED RECTIFIER-FULL CONTROLLER ", SecondHalf::inverted});
    add_ripple_free_load(c, false);
    return c;
  }();
  return description;
}

}  // namespace sim
