#pragma once

#include "base/parallel.h"
#include "sim/load.h"
#include "sim/waveforms.h"

namespace sim {

// The fully controlled single-phase bridge fed through the supply's
// inductance L_s, driving an R-L-E load with L > 0. While one pair conducts
// the supply current is ±i_d and (L + L_s) di_d/dt = ±v_s − R i_d − E; at a
// firing both pairs conduct, the load sees 0, L_s di_s/dt = v_s turns the
// supply current over while L di_d/dt = −R i_d − E, and the overlap ends
// exactly where the outgoing pair's current (i_d ∓ i_s) / 2 reaches 0 (a
// guard of the switched linear engine). Where the incoming pair's current
// returns to 0 first, the commutation fails and the outgoing pair keeps
// the load. A pair fired into an idle load conducts where its half-cycle's
// voltage is at or above E.
struct SourceBridge {
  double v = 230;  // supply, V RMS, at least 0
  double f = 50;   // Hz, above 0
  double a = 30;   // degrees, 0 to 180
  Load load;       // l above 0
  double ls = 1e-3;  // H, above 0
};

// Slots as the fully controlled bridge's with a load: time, amplitude1 (the
// supply's angle), amplitude2 (the supply voltage), amplitude3 (the load
// voltage: the supply's less L_s di_s/dt, 0 while the pairs overlap, E
// while no current flows), amplitude4 (the load current) and amplitude5
// (the supply current), with the load's result: its steady state gives the
// overlap μ of the commutation at α (degrees) and whether one fails, and
// the first that failed in the run. Throws EntryFault for time constants a
// double cannot follow.
Waveforms source_bridge(const SourceBridge& in, double tt, bool steady_start,
                        const base::Control& control = {});
SteadyState source_bridge_steady(const SourceBridge& in, const base::Control& control = {});

}  // namespace sim
