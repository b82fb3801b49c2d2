#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/form.h"
#include "sim/load.h"
#include "sim/waveforms.h"

namespace sim {

struct ConverterSpec;

// Converter type codes, as the radio buttons number them.
enum contype : int {
  none = 0,  // nothing simulated yet
  half_wave = 1,
  full_wave = 2,
  sine_pwm_inverter = 3,
  ac_regulator = 4,
  dc_chopper = 5,
  six_pulse_bridge = 6,
  three_phase_pwm_inverter = 7,
};

// The entries type s reads, in the order it reads them.
std::vector<Entry> entries_read(int s);

// The last simulation. s is none until the first SIMULATE that succeeds.
// The slots that type s writes all have time's length; a slot that it does
// not write keeps what an earlier simulation left there.
struct SimState : Waveforms {
  contype s = none;
  // Frequency that the waveforms repeat with, in Hz: the supply or reference
  // frequency, or for the chopper its switching frequency. Their period is
  // 1 / f1.
  double f1 = 0;
  double step = 0;  // of the time grid, s
  Settings settings;

  // The description of type s; throws std::logic_error when none is.
  const ConverterSpec& description() const;
  // The converter that made it; null before the first.
  const ConverterSpec* converter() const;
};

// The step of type s's time grid, s: phase_control_step for the
// phase-controlled converters, sine_pwm_step for the switched ones.
double grid_step(int s);

// The settings type s reads from the form, as SIMULATE reads them; nothing
// where an entry does not give one (SIMULATE then says which).
std::optional<Settings> settings_of(int s, const FormTexts& form);
std::optional<Settings> settings_of(const ConverterSpec& c, const FormTexts& form);

// How many slots, from amplitude1 on, a simulation of type s writes with a
// resistive load; a load with inductance or back-EMF adds its current in the
// next slot.
int slots_written(contype s);

// How many slots, from amplitude1 on, the run stored in state wrote itself:
// the type's own and, with a load, its currents. Slots past them hold an
// earlier run's values.
int run_slots(const SimState& state);

// True when every slot that type s writes holds a waveform of time's length
// (always true before the first simulation).
bool consistent(const SimState& state);

// One line saying what a stored simulation was computed from, e.g.
// "Half-wave controlled rectifier: 230 V RMS, 50 Hz, firing angle 45°, 0.06 s".
std::string describe(const SimState& state);

// The captions of the entries that the stored type reads whose text in `now`
// differs from the one it was computed from.
std::vector<std::string> changed_entries(const SimState& state, const FormTexts& now);

struct Outcome {
  enum Kind {
    completed,  // waveforms computed and stored: confirm to the user
    failed,     // nothing changed; error says why
    cancelled,  // stopped on request; nothing changed
  };
  Kind kind;
  std::string error;    // why it failed, in one line of words
  std::string entry;    // name of the entry whose value caused the failure, if one did
  std::string summary;  // what was computed, when completed
  std::vector<std::string> warnings;  // completed, but worth saying
};

// The SIMULATE action without its window: parses the fields that type
// `selected` reads, in the order the types read them, computes its waveforms
// and replaces `state` with them. All or nothing: when a field does not parse
// or the computation fails or is cancelled (through *cancel, which may be
// requested through `control`, whose meter it moves), `state` is left exactly
// as it was.
Outcome simulate(SimState& state, int selected, const FormTexts& form,
                 const base::Control& control = {});
Outcome simulate(SimState& state, const ConverterSpec& c, const FormTexts& form,
                 const base::Control& control = {});

}  // namespace sim
