#pragma once

#include "base/parallel.h"
#include "sim/load.h"
#include "sim/waveforms.h"

namespace sim {

// The single-phase half-controlled bridge: thyristors fired at α and
// 180° + α, diodes in the other leg, so that while the supply would reverse
// the load's voltage the load current freewheels through a thyristor and a
// diode (the load sees 0). Driving a load with inductance (load.l > 0);
// without it the bridge is the fully controlled one, whose models serve.
struct HalfControlled {
  double v = 230;  // supply, V RMS
  double f = 50;   // Hz, not 0
  double a = 30;   // firing angle, degrees; below 0 fires at 0, above 180 never
  Load load;
};

// Solved by the switched linear engine: the load current is its state, the
// firings are timed events, and a current reaching 0 or the supply
// reaching 0 (the freewheeling's start) are found on the exact solution. A
// thyristor fired while the load is idle conducts where its half-cycle's
// voltage is at or above E, and stays off otherwise; fired while the load
// freewheels, it takes the current over.
//
// Slots as the fully controlled bridge's with a load: time, amplitude1 (the
// supply's angle, degrees), amplitude2 (the supply voltage), amplitude3
// (the load voltage: ±v_s while a pair conducts, 0 while the load
// freewheels, E while no current flows), amplitude4 (the load current) and
// amplitude5 (the supply current: +i, −i or 0), with the load's result.
// From rest, or from the periodic steady state. Throws Failure (ZeroFrequency
// for f = 0 or a grid too coarse for f) as the other phase-controlled models.
Waveforms half_controlled(const HalfControlled& in, double tt, bool steady_start,
                          const base::Control& control = {});

// Its periodic steady state, with the supply current's 40 orders, the
// power factor and the displacement factor.
SteadyState half_controlled_steady(const HalfControlled& in, const base::Control& control = {});

}  // namespace sim
