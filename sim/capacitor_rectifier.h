#pragma once

// The single-phase diode bridge charging a capacitor C across a resistor R,
// fed from v_s = Vm sin ωt directly or through a source inductance L_s,
// solved exactly by the switched linear engine.
//
// Without L_s the diodes conduct while the capacitor follows |v_s| (its
// voltage is the supply's, an algebraic mode): from where the decaying
// capacitor voltage meets |v_s| until the capacitor's current C dv/dt + v/R
// reaches 0, θ_off = π − atan(ωRC) for a sine. With L_s the supply current
// is a state, and a pair conducts from where |v_s| rises to the capacitor
// voltage until that current returns to 0.

#include "base/parallel.h"
#include "sim/load.h"
#include "sim/waveforms.h"

namespace sim {

struct CapacitorRectifier {
  double v = 230;   // supply, V RMS
  double f = 50;    // Hz, above 0
  double r = 100;   // Ω, above 0
  double c = 1e-3;  // F, above 0
  double ls = 0;    // H, at least 0
};

// Its periodic steady state over one supply period.
struct CapacitorSteady {
  double v_mean = 0, v_rms = 0, v_max = 0, v_min = 0;  // the capacitor's, V
  double i_o_mean = 0, i_o_rms = 0;                    // R's, A
  double power_r = 0;                                  // W
  // Each half-cycle's conduction, degrees of the supply from its rising
  // zero: it starts at on_deg and ends at off_deg, and lasts conduction_deg
  // in all (less where it comes in several pulses); 180 when it never stops.
  double on_deg = 0, off_deg = 0, conduction_deg = 0;
  bool continuous = false;
  SupplyCurrent supply;  // the supply current, its harmonics to order 40
  double power_factor = 0, displacement_factor = 0;
};
CapacitorSteady capacitor_rectifier_steady(const CapacitorRectifier& in,
                                           const base::Control& control = {});

// A bridge's steady state as the program's steady state of a converter with
// a smoothed output over `period` s: the conduction's start in alpha_min,
// its end in extinction, its length in conduction (degrees).
SteadyState steady_state_of(const CapacitorSteady& s, double period);

// Its waveforms on the 10 µs grid over tt seconds, from rest (the capacitor
// empty) or in the steady state. Slots: 1 the supply voltage, 2 the
// capacitor (output) voltage, 3 the load current v / R, 4 the supply current.
Waveforms capacitor_rectifier(const CapacitorRectifier& in, double tt, bool steady_start,
                              const base::Control& control = {});

// The six-pulse diode bridge charging C across R from the three-phase supply
// v_a = Vm sin ωt (v_b, v_c 120° after and before it), V its line-to-neutral
// RMS value, without source inductance: the capacitor follows the highest
// line voltage (the pair in conduction changing over at each natural
// commutation, 60° apart) from where its decaying voltage meets it until
// the bridge's current C dv/dt + v/R reaches 0.
struct ThreePhaseCapacitorRectifier {
  double v = 230;   // line-to-neutral, V RMS
  double f = 50;    // Hz, above 0
  double r = 100;   // Ω, above 0
  double c = 1e-3;  // F, above 0
};

// Its periodic steady state over one supply period: as the single-phase
// bridge's, with the conduction of each pulse (a pair's, within its 60°),
// the supply current phase a's, and the factors per phase.
CapacitorSteady capacitor_rectifier_steady(const ThreePhaseCapacitorRectifier& in,
                                           const base::Control& control = {});

// Its waveforms on the 10 µs grid over tt seconds, from rest or in the
// steady state. Slots: 1, 2, 3 the phase voltages v_a, v_b, v_c, 4 the
// capacitor (output) voltage, 5 the load current v / R, 6 phase a's current.
Waveforms capacitor_rectifier(const ThreePhaseCapacitorRectifier& in, double tt, bool steady_start,
                              const base::Control& control = {});

}  // namespace sim
