#pragma once

// Helpers that the tests of the numeric core and of the widgets share.

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "sim/simulate.h"

namespace convsim_test {

// The stored simulation of one SIMULATE press on a fresh state; throws with
// the action's message when it fails.
inline sim::SimState simulated(int type, sim::FormTexts form = {}) {
  sim::SimState state;
  const sim::Outcome out = sim::simulate(state, type, form);
  if (out.kind == sim::Outcome::failed) throw std::runtime_error(out.error);
  return state;
}

// Textbook averages of the load voltage of a resistive load over whole supply
// periods, for a supply of peak vm (V) fired at a (radians):
//   half-wave mean = vm (1 + cos a) / (2 pi)
//   full-wave mean = vm (1 + cos a) / pi
//   regulator RMS  = (vm / sqrt 2) sqrt(1 - a / pi + sin(2a) / (2 pi)), mean 0
inline double half_wave_mean(double vm, double a) {
  return vm / (2 * std::numbers::pi) * (1 + std::cos(a));
}
inline double full_wave_mean(double vm, double a) {
  return vm / std::numbers::pi * (1 + std::cos(a));
}
inline double regulator_rms(double vm, double a) {
  const double pi = std::numbers::pi;
  return vm / std::numbers::sqrt2 * std::sqrt(1 - a / pi + std::sin(2 * a) / (2 * pi));
}

// What the phase-controlled converter of type code 1, 2 or 4 does with the
// supply's second half-cycle.
inline sim::SecondHalf second_half(int type) {
  switch (type) {
    case 1:
      return sim::SecondHalf::blocked;
    case 2:
      return sim::SecondHalf::inverted;
    case 4:
      return sim::SecondHalf::passed;
  }
  throw std::invalid_argument("not a phase-controlled type: " + std::to_string(type));
}

inline double radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace convsim_test
