#include "sim/converters/dc_dc.h"

namespace sim {

// The inverting buck-boost converter: |V_o| = V D / (1 − D) in continuous
// conduction.
const ConverterSpec& buck_boost_converter() {
  static const ConverterSpec description =
      dc_dc_converter({"buck-boost", 10, "Buck-Boost Converter", "Buck-boost converter",
                       "BUCK-BOOST CONVERTER (OUTPUT INVERTED)", DcDcKind::buck_boost});
  return description;
}

}  // namespace sim
