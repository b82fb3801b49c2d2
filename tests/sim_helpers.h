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

// The peak amplitude of order h >= 1 of the current of the AC regulator
// with a resistor, (vm / r) sin θ from a to π and from π + a to 2π, by the
// textbook's integrals: odd orders only,
//   a_h = (2 / π) ∫ i cos hθ,  b_h = (2 / π) ∫ i sin hθ  over [a, π].
inline double dimmer_harmonic(double vm, double r, double a, int h) {
  const double pi = std::numbers::pi, im = vm / r;
  if (h % 2 == 0) return 0;
  double ca = 0, sa = 0;  // ∫ sin θ cos hθ and ∫ sin θ sin hθ over [a, π]
  if (h == 1) {
    ca = -std::sin(a) * std::sin(a) / 2;
    sa = (pi - a + std::sin(2 * a) / 2) / 2;
  } else {
    const double up = 1.0 + h, down = 1.0 - h;
    ca = ((std::cos(up * a) - 1) / up + (std::cos(down * a) - 1) / down) / 2;
    sa = (std::sin(up * a) / up - std::sin(down * a) / down) / 2;
  }
  return 2 / pi * im * std::hypot(ca, sa);
}

}  // namespace convsim_test
