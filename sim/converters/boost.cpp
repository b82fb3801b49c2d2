#include "sim/converters/dc_dc.h"

namespace sim {

// The step-up converter: V_o = V / (1 − D) in continuous conduction.
const ConverterSpec& boost_converter() {
  static const ConverterSpec description = dc_dc_converter(
      {"boost", 9, "Boost Converter", "Boost converter", "BOOST CONVERTER", DcDcKind::boost});
  return description;
}

}  // namespace sim
