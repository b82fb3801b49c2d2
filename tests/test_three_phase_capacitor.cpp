// The six-pulse diode bridge into C ∥ R, against the six-pulse envelope's
// mean as C vanishes, brute-force stepping written here, the power balance
// and the orders a balanced bridge cannot draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/capacitor_rectifier.h"

namespace {

constexpr double pi = std::numbers::pi;

// With C too small to hold any charge the output is the highest line
// voltage: its mean (3√6/π) V, and the bridge conducts all the time.
TEST(SixPulseCapacitor, WithoutChargeTheEnvelope) {
  const sim::ThreePhaseCapacitorRectifier in{230, 50, 100, 1e-9};
  const sim::CapacitorSteady st = sim::capacitor_rectifier_steady(in);
  EXPECT_TRUE(st.continuous);
  const double mean = 3 * std::sqrt(6.0) / pi * 230;
  EXPECT_NEAR(st.v_mean, mean, 2e-6 * mean);
  const double vll = std::sqrt(6.0) * 230;
  EXPECT_NEAR(st.v_max, vll, 1e-9 * vll);
  EXPECT_NEAR(st.v_min, vll * std::cos(pi / 6), 1e-6 * vll);
}

struct Brute {
  double v_min, v_max;
};

// The capacitor decays through R unless the highest line voltage is above
// it, which it then follows.
Brute brute_force(const sim::ThreePhaseCapacitorRectifier& in, int steps, int periods) {
  const double vll = std::sqrt(6.0) * in.v, w = 2 * pi * in.f, T = 1 / in.f;
  const double dt = T / steps, decay = std::exp(-dt / (in.r * in.c));
  double v = 0;
  Brute out{vll, 0};
  for (int p = 0; p < periods; ++p) {
    for (int k = 1; k <= steps; ++k) {
      const double t = p * T + k * dt;
      double envelope = -vll;
      for (int j = 0; j < 6; ++j) {
        envelope = std::max(envelope, vll * std::sin(w * t + (30 - 60 * j) * pi / 180));
      }
      v = std::max(v * decay, envelope);
      if (p == periods - 1) {
        out.v_min = std::min(out.v_min, v);
        out.v_max = std::max(out.v_max, v);
      }
    }
  }
  return out;
}

class SixPulseLoads : public ::testing::TestWithParam<double> {};

TEST_P(SixPulseLoads, AsSteppingAndThePowerBalanceHaveIt) {
  const sim::ThreePhaseCapacitorRectifier in{230, 50, 100, GetParam() * 1e-6};
  const sim::CapacitorSteady st = sim::capacitor_rectifier_steady(in);
  const Brute b = brute_force(in, 200000, 60);
  const double vll = std::sqrt(6.0) * 230;
  EXPECT_NEAR(st.v_max, b.v_max, 1e-6 * vll);
  EXPECT_NEAR(st.v_min, b.v_min, 1e-5 * vll);
  // The three phases' active power is what R takes.
  const double vm = 230 * std::numbers::sqrt2;
  const double p = 3 * vm * st.supply.b[1] / 2;
  EXPECT_NEAR(p, st.power_r, 1e-9 * st.power_r);
  // A balanced six-pulse bridge draws orders 6k ± 1 only.
  const double i1 = st.supply.amplitude(1);
  for (int h = 2; h <= sim::SupplyCurrent::orders; ++h) {
    if (h % 6 == 1 || h % 6 == 5) continue;
    EXPECT_NEAR(st.supply.amplitude(h), 0, 1e-9 * i1) << h;
  }
  EXPECT_NEAR(st.supply.mean, 0, 1e-9 * st.supply.rms);
  // Each pulse conducts for less than its 60° (none at all while off).
  if (!st.continuous) {
    // Pair ab follows √3 Vm sin(θ + 30°) until C dv/dt + v / R = 0:
    // θ_off = 150° − atan(ωRC).
    const double wrc = 2 * pi * 50 * in.r * in.c;
    EXPECT_NEAR(st.off_deg, 150 - std::atan(wrc) * 180 / pi, 1e-6);
    EXPECT_LT(st.conduction_deg, 60);
    EXPECT_NEAR(st.off_deg - st.on_deg, st.conduction_deg, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Capacitors, SixPulseLoads, ::testing::Values(100.0, 470.0, 2200.0));

// From rest the capacitor charges along the envelope; the waveforms hold
// the phase voltages, and phase a's current is the bridge's while a pair
// with phase a conducts.
TEST(SixPulseCapacitor, WaveformsFromRestAndSteady) {
  const sim::ThreePhaseCapacitorRectifier in{230, 50, 100, 470e-6};
  const sim::Waveforms rest = sim::capacitor_rectifier(in, 0.04, false);
  const sim::Waveforms steady = sim::capacitor_rectifier(in, 0.04, true);
  const double vm = 230 * std::numbers::sqrt2;
  const sim::Waveform& t = *rest.time;
  for (std::size_t k = 0; k < t.size(); k += 97) {
    EXPECT_NEAR((*rest.amplitude(1))[k], vm * std::sin(2 * pi * 50 * t[k]), 1e-9 * vm);
    EXPECT_NEAR((*rest.amplitude(2))[k], vm * std::sin(2 * pi * 50 * t[k] - 2 * pi / 3), 1e-9 * vm);
  }
  // An ideal supply charges the empty capacitor at once to the highest line
  // voltage at t = 0, v_cb = √3 Vm.
  EXPECT_NEAR((*rest.amplitude(4))[0], std::sqrt(3.0) * vm, 1e-9 * vm);
  const sim::CapacitorSteady st = sim::capacitor_rectifier_steady(in);
  const sim::Waveform& vo = *steady.amplitude(4);
  const auto [lo, hi] = std::minmax_element(vo.begin(), vo.end());
  EXPECT_LE(*hi, st.v_max + 1e-9 * st.v_max);
  EXPECT_GE(*lo, st.v_min - 1e-9 * st.v_max);
  // The period repeats: 2000 samples of 10 µs.
  EXPECT_NEAR(vo[0], vo[2000], 1e-9 * st.v_max);
}

}  // namespace
