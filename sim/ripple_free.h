#pragma once

#include "base/parallel.h"
#include "sim/load.h"
#include "sim/waveforms.h"

namespace sim {

// A single-phase bridge driving a ripple-free load: a constant current I_d,
// the textbook's "large L" as an exact idealisation, fed through the
// supply's inductance L_s (0 for an ideal supply). There is no transient: a
// current source is in its steady state from the start.
//
// The fully controlled bridge: pair 1 (the load sees v_s) fired at α, pair
// 2 (−v_s) at 180° + α. At each firing the supply's current turns from −I_d
// to +I_d (or back) through L_s while both pairs conduct and the load sees
// 0: i_s = −I_d + (Vm / ωL_s)(cos α − cos ωt), until it reaches +I_d at
// α + μ, cos α − cos(α + μ) = 2ωL_s I_d / Vm. Where that would pass 180°
// the incoming pair's current turns back before reaching I_d and returns to
// 0 at 360° − α: the commutation fails, the outgoing pair keeps the load,
// which sees −v_s once the incoming pair is out (positive while v_s < 0).
//
// The half-controlled bridge (L_s = 0 only): pair 1 from α to 180°, pair 2
// from 180° + α to 360°, the load freewheeling (0 V, no supply current) in
// between; its supply current is the quasi-square wave ±I_d of width 180° − α.
struct RippleFree {
  double v = 230;  // supply, V RMS, at least 0
  double f = 50;   // Hz, above 0
  double a = 30;   // firing angle, degrees, 0 to 180
  double id = 10;  // A, above 0
  double ls = 0;   // H, at least 0
  bool half_controlled = false;
};

// Its waveforms on the 10 µs grid: time, amplitude1 (the supply's angle,
// degrees) and amplitude2 (the supply voltage) as phase_control gives them,
// amplitude3 (the load voltage), amplitude4 (the load current, I_d) and
// amplitude5 (the supply current), with the load's result. Throws Failure
// as phase_control does.
Waveforms ripple_free_bridge(const RippleFree& in, double tt, const base::Control& control = {});

// Its steady state: the load's figures, μ and the drop it makes, the
// commutation's failure, and the supply current's 40 orders, RMS and peak.
SteadyState ripple_free_steady(const RippleFree& in);

// The three-phase fully controlled bridge driving I_d through L_s per
// phase, v the line-to-neutral RMS voltage and α from each thyristor's
// natural commutation, as three_phase_bridge. Each commutation turns I_d
// from one phase to the next while both conduct and the load sees the mean
// of the two line voltages: the incoming current is (V_LL √2 / 2ωL_s)
// (cos α − cos(α + s)) s after the firing, until it reaches I_d at μ,
// cos α − cos(α + μ) = 2ωL_s I_d / (√2 V_LL). Overlaps up to 60° (one
// commutation at a time) are followed; a longer one, or one that cannot
// end before the line voltage reverses (α + μ past 180°), fails with
// EntryFault naming the supply's inductance or the firing angle, saying
// why.
struct RippleFreeSixPulse {
  double v = 230;  // line-to-neutral, V RMS, at least 0
  double f = 50;   // Hz, above 0
  double a = 30;   // degrees, 0 to 180
  double id = 10;  // A, above 0
  double ls = 0;   // H per phase, at least 0
};

// Its waveforms: the grid, the angle and the phase voltages as
// three_phase_bridge gives them (amplitude1 to amplitude4), the load
// voltage (amplitude5), the load current (amplitude6, I_d) and phase a's
// supply current (amplitude7), with the load's result.
Waveforms ripple_free_six_pulse(const RippleFreeSixPulse& in, double tt,
                                const base::Control& control = {});
SteadyState ripple_free_six_pulse_steady(const RippleFreeSixPulse& in);

}  // namespace sim
