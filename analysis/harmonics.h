#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/statistics.h"

namespace analysis {

// One harmonic of a periodic waveform: x(t) contains
// amplitude * cos(2 pi h f1 t + phase), t in seconds from the start of the
// samples' grid (t = 0 at index 0 of the grid, see `start` below).
struct Harmonic {
  double amplitude = 0;  // peak, in the waveform's unit
  double phase = 0;      // radians, in (-pi, pi]
};

// Why nothing could be analysed.
enum class SpectrumError {
  none,
  no_samples,
  no_fundamental,      // f1 is 0 or not finite
  less_than_a_period,  // fewer samples than one period
  too_few_samples,     // fewer than two a period: the fundamental is beyond half the rate
  not_finite,          // a sample is not a finite number
};

// How the harmonics were read.
enum class Method {
  coherent,  // whole blocks of samples that are whole periods, summed: exact
  plain,     // the whole periods as they are, to within a sample
  flat_top,  // the whole periods through a flat-top window (six or more)
};

// What harmonics() found, and what it analysed.
struct Spectrum {
  SpectrumError code = SpectrumError::none;
  std::string error;        // set with code: one line saying why; the rest is then empty
  double dc = 0;            // mean over the analysed samples
  double rms = 0;           // of the analysed samples
  std::vector<Harmonic> h;  // h[k] for order k = 1 .. h.size() - 1; h[0] holds the DC
  std::size_t samples = 0;  // analysed, from the first sample given
  long periods = 0;         // whole periods of 1 / f1 that they span
  Method method = Method::coherent;
  bool windowed = false;  // a flat-top window was applied (method flat_top)
  double peak = 0;        // largest magnitude of the analysed samples
  double f1 = 0;          // fundamental, Hz

  std::size_t orders() const { return h.empty() ? 0 : h.size() - 1; }
  double amplitude(std::size_t k) const { return k < h.size() ? h[k].amplitude : 0; }
};

// The harmonics of samples taken every `step` seconds, of a waveform whose
// fundamental is f1 Hz, over the largest whole number of periods that the
// samples hold (whole_periods_in: the first `samples` of them). `start` is the time of values[0],
// so that phases refer to t = 0. At most `max_order` harmonics are given (0: all up to half the
// sample rate).
//
// Coherent sampling: when the analysed record is a whole number of periods
// and of samples, harmonic h falls exactly on one frequency bin and the
// amplitudes are exact to rounding. The fewest periods g that are a whole
// number of samples L are found (50 Hz on a 10 us grid: g = 1, L = 2000; at
// 60 Hz: g = 3, L = 5000), and as many blocks of L samples as the whole
// periods on hand allow are analysed. The blocks are summed sample by sample
// into one, whose DFT (FFTW, real to complex) at bin h g is the full
// record's at bin h times the blocks: a 10^7-sample record costs one pass over
// memory and a transform of L samples.
//
// When the periods on hand are not a multiple of g, they are transformed as
// they are and each harmonic read at its nearest bin (method plain); from six
// periods on, through a flat-top window (amplitudes within 0.01 dB between
// bins; method flat_top, `windowed`).
//
// Fails (error set) with no samples, f1 that is 0 or not finite, fewer
// samples than one period, or samples that are not finite.
Spectrum harmonics(std::span<const double> values, double step, double f1, double start = 0,
                   std::size_t max_order = 0);

// Figures of merit from a spectrum, for harmonics 2 .. H (H = max_order, or
// all the spectrum has when 0). Each is empty where it is undefined (V1 = 0
// or Vdc = 0).
struct Merits {
  std::optional<double> thd;            // sqrt(sum V_h^2) / V_1
  std::optional<double> weighted_thd;   // sqrt(sum (V_h / h)^2) / V_1
  std::optional<double> form_factor;    // V_rms / V_dc
  std::optional<double> ripple_factor;  // sqrt(V_rms^2 - V_dc^2) / V_dc
  std::size_t up_to = 0;                // H used
};
Merits merits(const Spectrum& s, std::size_t max_order);

// One spectrum to work out, as a panel asks for it: the samples, where they
// sit in time, the fundamental and how many orders the THD counts. It may be
// worked out on another thread: `owner` keeps the samples alive meanwhile.
struct SpectrumRequest {
  std::span<const double> values;
  std::shared_ptr<const void> owner;
  double step = 0;   // s
  double f1 = 0;     // Hz
  double start = 0;  // s, the time of values[0]
  std::size_t thd_orders = 40;
};

struct SpectrumResult {
  Spectrum spectrum;  // spectrum.code says whether there is one
  Merits merits;
};

// harmonics() of every order, then merits() up to the request's orders.
SpectrumResult analyse(const SpectrumRequest& request);

}  // namespace analysis
