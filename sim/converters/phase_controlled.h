#pragma once

#include "sim/converter.h"

namespace sim {

// What sets one phase-controlled converter apart from the others.
struct PhaseControlled {
  const char* key;
  int code;
  const char* label;
  const char* name;
  const char* title;  // of its figure
  SecondHalf second;
};

// The description of a phase-controlled converter fed from the single-phase
// supply: the form's RMS voltage, frequency and firing angle, a 10 µs grid,
// the load (with E unless its output is AC), the angle, input and load
// voltage and the firing-angle characteristic.
ConverterSpec phase_controlled(const PhaseControlled& p);

}  // namespace sim
