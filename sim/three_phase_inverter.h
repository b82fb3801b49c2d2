#pragma once

#include "base/parallel.h"
#include "sim/form.h"
#include "sim/load.h"
#include "sim/waveforms.h"

namespace sim {

// The three-phase two-level inverter on the switched converters' 1 µs grid,
// from a DC link of vdc volts: three legs whose references
// m sin(ωt − k 120°), plus the modulation's zero-sequence signal, meet a
// triangular carrier between −1 and +1 at fc Hz that starts at its negative
// peak at t = 0. A leg is up (its pole at vdc) while its reference is at or
// above the carrier, down (0) otherwise; a reference beyond ±1 keeps it
// there. Six-step compares the unit sines with 0 and reads neither m nor fc.
struct InverterInput {
  double vdc = 0, f = 0, m = 0, fc = 0, tt = 0;
  Modulation modulation = Modulation::sine;
};

// Slots: 1 the carrier, 2–4 the references of legs a, b, c and 5 the
// zero-sequence signal (per unit); 6–8 the pole voltages v_aN, v_bN, v_cN;
// 9 the line voltage v_ab; 10 the load's phase voltage
// v_an = v_aN − (v_aN + v_bN + v_cN) / 3. With `load` (a balanced star of R
// and L per phase, its neutral isolated), 11–13 the phase currents, each the
// exact response of L di/dt + R i = v_kn to the voltage held over every
// step, from rest or from the periodic steady state over one period 1 / f.
// Throws ZeroFrequency when f is 0 (or fc is 0 while it is read), Failure
// when tt is not finite or the waveforms would not fit in memory. With
// same_carrier, a run on the same span, output and switching frequency (or
// six-step both), its grid and carrier are taken rather than written again.
Waveforms three_phase_inverter(const InverterInput& in, const Load* load, bool steady_start,
                               const base::Control& control = {},
                               const Waveforms* same_carrier = nullptr);

// Over one period of the periodic steady state: the phase current's and
// phase voltage's RMS, the power into the three phases and the load's power
// factor P / (3 V_an,rms I_rms). A load with L = 0 is a resistor.
SteadyState inverter_steady_state(const InverterInput& in, const Load& load);

}  // namespace sim
