#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/parallel.h"
#include "sim/waveform_allocator.h"

namespace sim {

// A waveform: one sample per point of the time grid it was computed on.
using Waveform = std::vector<double, WaveformAllocator<double>>;

// Shared, immutable waveform. The stored simulation hands these to the plot,
// which draws from them in place instead of copying millions of samples.
using Series = std::shared_ptr<const Waveform>;

using base::Failure;

// A computed waveform handed over as a shared, immutable series.
inline Series share(Waveform&& w) { return std::make_shared<const Waveform>(std::move(w)); }

// The failure of a model that one entry is at fault for: `entry` names it,
// or is empty for the converter's period entry.
class EntryFault : public Failure {
 public:
  explicit EntryFault(const std::string& why, const char* at = "") : Failure(why), entry(at) {}
  const char* entry;
};

// The failure of a model whose supply, reference or switching frequency is 0,
// so that its ramp has no period.
class ZeroFrequency : public EntryFault {
 public:
  using EntryFault::EntryFault;
};

struct LoadResult;

// What one converter model computes: the time grid and the slots it fills
// (null where it writes nothing). Every filled slot has time's length.
struct Waveforms {
  Series time;
  // The numbered slots amplitude1, amplitude2, ...: amplitudes[k - 1] is
  // amplitude k. What each holds depends on the converter; there are as
  // many as the converters stored so far have filled.
  std::vector<Series> amplitudes;
  // What the load's model found; null for a resistive load.
  std::shared_ptr<const LoadResult> load;
  // Every filled slot repeats itself every `repeats` samples from the first
  // (the model computed that stretch and repeated it); 0 where not known to.
  std::size_t repeats = 0;

  // Slot amplitude k, k from 1: made (empty) when writing to a new one,
  // null when reading one that was never filled.
  Series& amplitude(int k) {
    if (k < 1) throw std::out_of_range("no slot amplitude" + std::to_string(k));
    if (amplitudes.size() < static_cast<std::size_t>(k)) amplitudes.resize(k);
    return amplitudes[k - 1];
  }
  const Series& amplitude(int k) const {
    static const Series none;
    return k >= 1 && static_cast<std::size_t>(k) <= amplitudes.size() ? amplitudes[k - 1] : none;
  }
  int slotCount() const { return static_cast<int>(amplitudes.size()); }
};

// Grid steps of the models, in seconds: the phase-controlled converters use
// the coarser one, the switched ones (inverter, chopper) the finer.
inline constexpr double phase_control_step = 0.00001;
inline constexpr double sine_pwm_step = 0.000001;
inline constexpr double dc_chopper_step = sine_pwm_step;

// Number of grid points for a span of tt seconds: ceil(tt / step), the
// division done in double precision; 0 when tt <= 0. Throws Failure when tt
// is not finite or the count is beyond what a vector can index.
std::size_t grid_size(double tt, double step);

// Times t_i = i * step (s) for i = 0 .. grid_size(tt, step) - 1. Throws
// Failure as grid_size does.
Waveform time_grid(double tt, double step, const base::Control& control = {});

// The remainder of x / p with the sign of x, as std::fmod gives it (exact).
double exact_fmod(double x, double p);

// Floored modulo, as in Python and NumPy: the result has the sign of p.
double floored_mod(double x, double p);

// Whether x lies on `bound`, for a quantity whose full scale is `scale`
// (360 for the supply angle, 1 for a carrier): within 1e-9 of the scale.
// Values worked out in floating point land a rounding error off the bound
// they should meet; this says which tie they meant.
inline bool ties(double x, double bound, double scale) {
  return std::fabs(x - bound) <= 1e-9 * std::fabs(scale);
}

// The periodic ramp K * (P - |((2 t) mod P) - P|) / P for one time t (s).
// For t >= 0 and P > 0 it rises from 0 toward K and restarts every P / 2 s.
// A remainder (2 t) mod P within 1e-9 P of P is the restart, so the ramp
// reads 0 there rather than K less a rounding error.
double ramp_at(double t, double p, double k);

// ramp_at with 1 / |P| worked out once, for use over a whole waveform.
class Ramp {
 public:
  Ramp(double p, double k);
  double operator()(double t) const;

 private:
  double m_p, m_k, m_inv_abs_p;
};

// ramp_at over a whole time grid.
Waveform ramp(const Waveform& time, double p, double k);

// What a phase-controlled converter does with the supply's second
// half-cycle, once fired: the half-wave rectifier blocks it, the full-wave
// rectifier inverts it onto its DC side, the AC regulator passes it.
enum class SecondHalf { blocked, inverted, passed };

// Load voltage of a phase-controlled converter for one sample of input
// voltage x (V) at supply phase angle `angle` (degrees), with firing angle a
// (degrees). Conduction windows include their end points (an angle that
// ties() a bound at the scale of 360 is on it), and the first that matches
// wins: a..180 passes x; 180+a..360 passes -x when the second half is
// inverted and x when it is passed; else 0.
double fire(SecondHalf second, double a, double angle, double x);

// The models below stop with base::Cancelled once `control` asks them to,
// and move its meter over the two passes they make: the grid, then the
// waveforms.
//
// Waveforms of the phase-controlled converters (the half-wave and full-wave
// controlled rectifiers, the AC voltage regulator). v is the RMS
// supply voltage (V), f1 the supply frequency (Hz), a the firing angle
// (degrees), tt the simulated span (s). Fills time, amplitude1 (supply phase
// angle, degrees), amplitude2 (input voltage) and amplitude3 (load voltage).
// Throws ZeroFrequency when f1 = 0, Failure when tt is not finite or the
// result would not fit in memory. No range is enforced on any input.
Waveforms phase_control(SecondHalf second, double v, double f1, double a, double tt,
                        const base::Control& control = {});

// phase_control's waveforms at firing angle a, given `before`: phase_control's
// of the same converter, supply and span at another angle. The grid, the
// angle and the input are before's own (shared, not copied); only the load
// voltage is computed, sample for sample as phase_control computes it.
// Throws Failure when before lacks a series or they differ in length.
Waveforms refire(SecondHalf second, double a, const Waveforms& before,
                 const base::Control& control = {});

// buck_chopper's waveforms at supply v and duty ratio d, given `before`:
// buck_chopper's at the same switching frequency and span. The grid and the
// carrier are before's own (shared); the duty, the gate and the load voltage
// are computed, sample for sample as buck_chopper computes them. Throws
// Failure when before lacks a series or they differ in length.
Waveforms switch_again(double v, double d, const Waveforms& before,
                       const base::Control& control = {});

// Waveforms of the single-phase sinusoidal-PWM inverter on a 1 us grid: f1 is
// the reference frequency (Hz), m1 the modulation index, f2 the switching
// frequency (Hz), tt the simulated span (s). Fills time, amplitude1 (carrier,
// a sawtooth at 2 * f2), amplitude2 and amplitude3 (the antiphase references)
// and amplitude4, amplitude5 (gate patterns of S1/S2 and S3/S4, 0 or 1).
// Throws ZeroFrequency when f2 = 0, Failure when tt is not finite or the
// result would not fit.
Waveforms sine_pwm(double f1, double m1, double f2, double tt, const base::Control& control = {});

// Waveforms of an ideal step-down (buck) chopper with a resistive load on a
// 1 us grid: v is the DC supply voltage (V), f2 the switching frequency (Hz),
// d the duty ratio, tt the simulated span (s). Fills time, amplitude1 (the
// carrier, a sawtooth from 0 toward 1 restarting every 1 / f2 s),
// amplitude2 (d at every sample), amplitude3 (the switch's gate: 1 where the
// carrier is below d and does not tie it, else 0) and amplitude4 (the load voltage: v while the
// gate is 1, else 0). A d outside 0..1 leaves the gate always on or off.
// Throws ZeroFrequency when f2 = 0, Failure when tt is not finite or the
// result would not fit.
Waveforms buck_chopper(double v, double f2, double d, double tt, const base::Control& control = {});

// Slot `from` less slot `to` over samples [first, last). Throws Failure,
// naming `what` the slots hold, when either is missing or shorter than
// `last`.
Waveform slot_difference(const Waveforms& w, int from, int to, std::size_t first, std::size_t last,
                         const base::Control& control, const char* what);

// The inverter's output voltage in per unit of its DC link over samples
// [first, last): the S1/S2 gate (amplitude4) minus the S3/S4 gate
// (amplitude5), +1, 0 or -1. Throws Failure when either gate is missing or
// shorter than `last`.
Waveform inverter_output(const Waveforms& w, std::size_t first, std::size_t last,
                         const base::Control& control = {});

}  // namespace sim
