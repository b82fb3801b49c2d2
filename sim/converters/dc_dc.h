#pragma once

#include "sim/converter.h"
#include "sim/dc_dc.h"

namespace sim {

// What sets one inductor-storing DC-DC converter apart from the other.
struct DcDcConverter {
  const char* key;
  int code;
  const char* label;
  const char* name;
  const char* title;  // of its figure
  DcDcKind kind;
};

// The description of a boost or buck-boost converter: the form's RMS entry
// as the DC supply V, the switching frequency, the modulation index as the
// duty ratio D, the form's L as its inductor, C across R at its output; a
// 1 µs grid; the carrier and duty ratio, the gate, the output voltage with
// its mean, the inductor's, diode's and supply's currents; the duty-ratio
// characteristic with the ideal converter's law.
ConverterSpec dc_dc_converter(const DcDcConverter& p);

}  // namespace sim
