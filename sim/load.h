#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "sim/form.h"
#include "sim/waveforms.h"

namespace sim {

struct ConverterSpec;

// The load a converter drives: a resistance in series with an inductance and
// a back-EMF that opposes the current (a DC motor's armature, a battery).
struct Load {
  double r = 10;  // Ω, above 0
  double l = 0;   // H, at least 0
  double e = 0;   // V, at least 0
  // A ripple-free load instead: a constant current I_d (A) whatever the
  // voltage, the limit of L → ∞; 0 for none. R, L and E are then not read.
  double idc = 0;

  // With no inductance and no back-EMF the load is a resistor: the voltages
  // are the resistive ones and no current is computed.
  bool reactive() const { return l != 0 || e != 0 || ripple_free(); }
  bool ripple_free() const { return idc > 0; }
};

// Whether the form sets a ripple-free load: its "idc" a number above 0.
bool ripple_free_set(const FormTexts& form);

// The load the form's settings give: R in Ω, L from its mH to H, E in V,
// I_d in A; a value the converter does not read is 0.
inline Load load_of(const Settings& in) { return {in.r, in.l / 1000, in.e, in.value("idc")}; }

// A supply current over one steady period.
struct SupplyCurrent {
  static constexpr int orders = 40;  // as far as the harmonic limits go
  double mean = 0, rms = 0;          // A
  double peak = 0;                   // the largest magnitude it reaches, A
  // AC supplies: its Fourier series over the supply's period,
  // i = mean + Σ a[h] cos hωt + b[h] sin hωt for h = 1 .. orders, with ω
  // the supply voltage's Vm sin ωt. [0] is not used.
  std::array<double, orders + 1> a{}, b{};
  double amplitude(int h) const { return std::hypot(a[h], b[h]); }  // peak, A
};

// The periodic steady state of a converter and its load, from the closed
// forms: the current at the start of a period equals the current at its end.
// Means and RMS values are over one period of the converter (the supply's,
// or the chopper's switching period).
struct SteadyState {
  bool conducts = false;    // current flows at some time in the period
  bool continuous = false;  // the current never stays at 0
  // Where the current that starts at the first firing (or at switch-on) dies,
  // when it does: the angle β in degrees from where α is measured for the
  // phase-controlled converters (the supply's rising zero crossing; the
  // natural commutation for the bridge), which may pass 360; for the
  // chopper, the time after switch-on in seconds.
  double extinction = 0;
  // How long that current flows: β − α in degrees, or seconds for the chopper.
  double conduction = 0;
  // Phase-controlled converters with E > 0: the least firing angle at which
  // the supply is above E, asin(E / Vm) in degrees; emf_blocks when E is at
  // or above the supply's peak, so that no firing conducts.
  double alpha_min = 0;
  double alpha_max = 180;  // the last firing angle at which it is above E
  bool emf_blocks = false;
  double v_mean = 0, v_rms = 0;  // load voltage, V
  double v_max = 0, v_min = 0;   // a smoothed output's extremes (a capacitor's), V
  double i_mean = 0, i_rms = 0;  // load current, A
  double p_r = 0, p_e = 0;       // mean power into R and into E, W
  double p_load = 0;             // mean of v_o i, W: what the supply delivers
  // The current drawn from the supply (phase a's of a three-phase one) over
  // the period, from the closed forms: the phase-controlled converters' and
  // the chopper's.
  SupplyCurrent supply;
  // Phase-controlled converters: the input power factor P / (V_rms I_rms),
  // P what the supply's fundamental delivers, and the displacement factor,
  // cos of the angle by which the supply current's fundamental lags the
  // voltage. 0 when no current flows.
  double power_factor = 0, displacement_factor = 0;
  // Chopper: the current at switch-off and at switch-on.
  double i_max = 0, i_min = 0;
  // A DC-DC converter storing in an inductor (boost, buck-boost): its
  // current's mean and extremes, K = 2 L / (R T) and the K below which that
  // current stops for part of each period; `continuous` says whether it
  // does, `conduction` how long it flows each period (s).
  double i_l_mean = 0, i_l_max = 0, i_l_min = 0;
  double i_l_rise = 0;  // V T / L, A: the scale its ripple is read against
  double k = 0, k_crit = 0;
  double period = 0;  // s
  // A ripple-free load fed through the supply's inductance L_s: each
  // commutation's overlap μ (degrees; they are alike) and what it takes from
  // the mean output against L_s = 0 (V). Where the incoming devices cannot
  // take the whole current before their voltage reverses, the commutation
  // fails: failed_at is the first firing at which it did (s), or negative.
  bool ripple_free = false;
  double overlap = 0, overlap_drop = 0;
  bool commutation_fails = false;
  double failed_at = -1;
  // The period holds a whole number of the grid's steps, so that its figures
  // are exact; otherwise they are those of the nearest whole number of steps.
  bool exact = true;
};

// What a load adds to a simulation.
struct LoadResult {
  Load load;
  bool steady_start = false;  // the waveforms start in the steady state, not from rest
  SteadyState steady;
  // The instants (s) at which the current died, in time order; empty when
  // there are more than max_marks.
  std::vector<double> extinctions;
  static constexpr std::size_t max_marks = std::size_t{1} << 20;
};

// The phase-controlled converters (type 1, 2 or 4, as phase_control) driving
// `load` through thyristors, solved exactly: the half-wave rectifier's one
// thyristor, the bridge's two pairs (the second gives the load -v), the
// regulator's antiparallel pair. Each interval between switchings is the
// forced response plus a decaying exponential (τ = L / R), and the instants at
// which the current reaches 0 are found by bracketed root finding on that
// closed form. A thyristor fired while its voltage is below E stays off; one
// fired while its antiparallel partner still conducts takes over when that
// current dies, until the end of its half-period. From rest (0 A at t = 0),
// or from the steady state. As phase_control, plus amplitude4 (the load
// current, A) and the load's result; amplitude3 is the load voltage: the
// supply (or its negation) while a path conducts, E while no current flows.
// Throws as phase_control does, and Failure when the supply frequency leaves
// fewer than two samples per period.
Waveforms phase_control_load(SecondHalf second, double v, double f1, double a, double tt,
                             const Load& load, bool steady_start,
                             const base::Control& control = {});

// The step-down chopper with its freewheeling diode driving `load`, solved
// exactly: while the switch is on the load sees v; when it is off the diode
// carries the current (the load sees 0) until it dies, and then the load
// sees E. As buck_chopper, plus amplitude5 (the load current, A) and the
// load's result. Throws as buck_chopper does, and Failure for a negative
// switching frequency, whose carrier has no switching period.
Waveforms chopper_load(double v, double f2, double d, double tt, const Load& load,
                       bool steady_start, const base::Control& control = {});

// The three-phase fully controlled bridge, v the line-to-neutral RMS
// voltage, driving `load` (with_current) or a resistor (the voltages only;
// `load` then holds R and 0 for L and E), solved exactly as
// phase_control_load: the incoming pair commutates at once. Slots: the
// supply angle (degrees), the phase voltages v_a, v_b, v_c, the output v_o
// (the conducting pair's line voltage, E while no current flows); with the
// current, the load current and the supply current of phase a. Throws as
// phase_control_load, and when the grid leaves fewer than two samples a
// pulse.
Waveforms three_phase_bridge(double v, double f1, double a, double tt, const Load& load,
                             bool with_current, bool steady_start,
                             const base::Control& control = {});
SteadyState bridge_steady_state(double v, double f1, double a, const Load& load,
                                const base::Control& control = {});

// The steady state of a stored simulation of a converter that drives the
// load (all but the inverter), a resistive load's too: then from the closed
// forms with L = 0 and E = 0. Null for the inverter, and where there is no
// period or the figures are beyond what a double holds.
std::shared_ptr<const LoadResult> steady_of(int s, const Settings& in);
std::shared_ptr<const LoadResult> steady_of(const ConverterSpec& c, const Settings& in);

// The steady states alone, as the models above report them. Throws
// Cancelled once `control` is stopped.
SteadyState phase_steady_state(SecondHalf second, double v, double f1, double a, const Load& load,
                               const base::Control& control = {});
SteadyState chopper_steady_state(double v, double f2, double d, const Load& load);

}  // namespace sim
