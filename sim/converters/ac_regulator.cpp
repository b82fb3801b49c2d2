#include "sim/converters/phase_controlled.h"

namespace sim {

// The AC voltage regulator: two antiparallel thyristors, each fired at the firing angle of its
// half-cycle.
const ConverterSpec& ac_regulator_converter() {
  static const ConverterSpec description =
      phase_controlled({"ac-regulator", 4, "Single Phase Voltage Regulator", "AC voltage regulator",
                        "SINGLE PHASE AC VOLTAGE REGULATOR", SecondHalf::passed});
  return description;
}

}  // namespace sim
