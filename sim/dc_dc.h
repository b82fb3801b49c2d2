#pragma once

// The step-up (boost) and inverting (buck-boost) DC-DC converters: a switch
// gated at the switching frequency for the duty ratio D of each period, an
// inductor L, a diode and an output capacitor C across the load R, solved
// exactly by the switched linear engine.
//
// While the switch is on the supply V drives L (the diode is reverse
// biased); while it is off the inductor's current flows through the diode
// into C and R (the boost's from V on top of it, the buck-boost's from L
// alone, so that its output is inverted). Where that current reaches 0
// before the switch turns on again the diode stops it, and it stays at 0
// (discontinuous conduction) until the diode would conduct once more. The
// buck-boost's output is given as its magnitude, with the polarity the
// circuit inverts.

#include "base/parallel.h"
#include "sim/load.h"
#include "sim/waveforms.h"

namespace sim {

enum class DcDcKind { boost, buck_boost };

struct DcDc {
  DcDcKind kind = DcDcKind::boost;
  double v = 48;    // DC supply, V, at least 0
  double f = 1000;  // switching frequency, Hz, above 0
  double d = 0.5;   // duty ratio, below 1; at or below 0 the switch stays off
  double l = 1e-3;  // H, above 0
  double c = 1e-4;  // F, above 0
  double r = 10;    // Ω, above 0
};

// K = 2 L / (R T), and the K below which the inductor's current stops for
// part of each period in the ideal converter: D (1 − D)² for the boost,
// (1 − D)² for the buck-boost.
double dc_dc_k(const DcDc& in);
double dc_dc_k_critical(const DcDc& in);
// The ideal converter's V_o / V with a ripple-free output: 1 / (1 − D) and
// D / (1 − D) while K is at or above its critical value, (1 + √(1 + 4 D² / K)) / 2
// and D / √K below it.
double dc_dc_ideal_ratio(const DcDc& in);

// Its periodic steady state over one switching period from switch-on.
struct DcDcSteady {
  double v_mean = 0, v_rms = 0, v_max = 0, v_min = 0;          // the output's, V
  double i_o_mean = 0, i_o_rms = 0;                            // R's, A
  double power_r = 0;                                          // W
  double i_l_mean = 0, i_l_rms = 0, i_l_max = 0, i_l_min = 0;  // the inductor's, A
  double i_d_mean = 0;                                         // the diode's, A
  // The inductor's current is 0 for this long in each period (s):
  // discontinuous conduction where it is above 0.
  double idle = 0;
  double k = 0, k_crit = 0;
  SupplyCurrent supply;  // from the DC supply: its mean, RMS and peak
};
DcDcSteady dc_dc_steady(const DcDc& in, const base::Control& control = {});

// Its waveforms on the 1 µs grid over tt seconds, from rest (no current,
// the capacitor empty) or in the steady state. Slots: 1 the carrier (a
// sawtooth from 0 toward 1 each switching period, as the chopper's), 2 the
// duty ratio, 3 the gate (1 while the switch is on), 4 the inductor's
// current, 5 the output voltage, 6 the diode's current, 7 the supply's
// current.
Waveforms dc_dc(const DcDc& in, double tt, bool steady_start, const base::Control& control = {});

}  // namespace sim
