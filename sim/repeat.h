#pragma once

#include <cstddef>
#include <initializer_list>

#include "base/parallel.h"
#include "sim/waveforms.h"

namespace sim {

// A model whose samples are periodic computes one stretch and repeats it.
// The stretch must hold a whole number of every period, and so exactly that
// the repeated samples are as exact as computing each one would be: for a
// stretch of m samples, the phase of sample i read from sample i mod m is out
// by (i / m) |m - k P| / (k P) of a turn, and with m - k P within a few
// rounding errors of m that is no more than the rounding of the phase w t_i
// computed directly. Repeating gives the same value to every period, which
// direct computation at growing t does not.

// Whether x (1 or more) is a whole number to within a few rounding errors
// of its size.
bool whole_number(double x);

// The fewest samples, at most `most`, holding a whole number of each of
// `periods` (each in samples, at most ten of the first) to within a few
// rounding errors; 0 when no such stretch exists (a period that is not a
// whole number of samples in ten, or none given, not finite or not
// positive).
std::size_t repeat_length(std::initializer_list<double> periods, std::size_t most);

// The samples of n that a model computes itself when it repeats every m
// (none: m = 0): the first m, or all n where they are fewer or nothing repeats.
inline std::size_t computed_samples(std::size_t n, std::size_t m) {
  return m == 0 || n < m ? n : m;
}

// Fills samples [m, n) of `time` with i * step and of each of `series` with
// its sample i mod m, in one pass on every core; the first m samples of each
// series are already computed, and a series of another length than time is
// left alone. The control's meter moves by n - m.
void repeat(Waveform& time, double step, std::initializer_list<Waveform*> series, std::size_t m,
            const base::Control& control);

// As above, for series on a grid already written: samples [m, n) of each,
// n its length.
void repeat(std::initializer_list<Waveform*> series, std::size_t m, const base::Control& control);

}  // namespace sim
