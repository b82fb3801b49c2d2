#pragma once

#include <string>

#include "sim/waveforms.h"

namespace sim {

// Converter type codes, as the radio buttons number them.
enum contype : int {
  none = 0,  // nothing simulated yet
  half_wave = 1,
  full_wave = 2,
  sine_pwm_inverter = 3,
  ac_regulator = 4,
  dc_chopper = 5,
};

// The last simulation. s is none until the first SIMULATE that succeeds.
// The slots that type s writes all have time's length; a slot that it does
// not write keeps what an earlier simulation left there.
struct SimState : Waveforms {
  contype s = none;
  // Supply (or reference) frequency of the waveforms in time, in Hz: their
  // period is 1 / f1. Written with them.
  double f1 = 0;
};

// How many slots, from amplitude1 on, a simulation of type s writes.
int slots_written(contype s);

// True when every slot that type s writes holds a waveform of time's length
// (always true before the first simulation).
bool consistent(const SimState& state);

// The texts of the parameter form, by entry name.
struct FormTexts {
  std::string peamp = "230";     // RMS Value of Sine Wave
  std::string freq = "50";       // Supply Frequency in Hz
  std::string simtime = "0.06";  // Simulation Time in secs
  std::string sf = "1000";       // Switching Frequency in Hz
  std::string m = "0.8";         // Modulation Index
  std::string alpha = "45";      // Firing Angle in Degrees
};

struct Outcome {
  enum Kind {
    completed,  // waveforms computed and stored: confirm to the user
    failed,     // nothing changed; error says why
  };
  Kind kind;
  std::string error;  // one line, "simulate: ..." when failed
};

// The SIMULATE action without its window: parses the fields that type
// `selected` reads, in the order the types read them, computes its waveforms
// and replaces `state` with them. All or nothing: when a field does not parse
// or the computation fails, `state` is left exactly as it was.
Outcome simulate(SimState& state, int selected, const FormTexts& form);

}  // namespace sim
