#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "case_name.h"
#include "sim/load.h"
#include "sim/repeat.h"
#include "sim/three_phase_inverter.h"
#include "sim/waveforms.h"
#include "sim_helpers.h"

namespace {

using sim::Waveform;
constexpr double pi = std::numbers::pi;

struct GridCase {
  const char* name;
  double tt, step;
  std::size_t n;
};

class TimeGrid : public testing::TestWithParam<GridCase> {};

TEST_P(TimeGrid, HasCeilOfQuotientPointsFromZeroInWholeSteps) {
  const auto& c = GetParam();
  const Waveform t = sim::time_grid(c.tt, c.step);
  ASSERT_EQ(t.size(), c.n);
  if (c.n == 0) return;
  EXPECT_EQ(t.front(), 0.0);
  EXPECT_EQ(t.back(), static_cast<double>(c.n - 1) * c.step);
  EXPECT_LT(t.back(), c.tt);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeGrid,
                         testing::Values(GridCase{"defaults_10us", 0.06, 1e-5, 6000},
                                         // 0.1 / 1e-6 rounds to 100000.00000000001: one point more.
                                         GridCase{"rounding_adds_a_point", 0.1, 1e-6, 100001},
                                         GridCase{"one_step", 1e-5, 1e-5, 1},
                                         GridCase{"three_1us", 3e-5, 1e-6, 31},
                                         GridCase{"zero", 0.0, 1e-5, 0},
                                         GridCase{"negative", -1.0, 1e-5, 0},
                                         GridCase{"tiny", 1e-300, 1e-5, 1}),
                         CaseName{});

TEST(TimeGrid, FailsCleanlyWhenNotFiniteOrAbsurdlyLong) {
  for (double tt : {double(INFINITY), -double(INFINITY), double(NAN), 1e300}) {
    EXPECT_THROW(sim::time_grid(tt, 1e-5), sim::Failure) << tt;
  }
}

TEST(FlooredMod, TakesTheSignOfTheDivisor) {
  EXPECT_EQ(sim::floored_mod(5, 3), 2);
  EXPECT_EQ(sim::floored_mod(-5, 3), 1);
  EXPECT_EQ(sim::floored_mod(5, -3), -1);
  EXPECT_EQ(sim::floored_mod(-5, -3), -2);
  EXPECT_FALSE(std::signbit(sim::floored_mod(6, 3)));
  EXPECT_TRUE(std::signbit(sim::floored_mod(6, -3)));
  EXPECT_TRUE(std::signbit(sim::floored_mod(-0.0, -3)));
}

TEST(Ramp, RisesLinearlyAndRestartsEveryHalfP) {
  const double p = 0.04, k = 360;  // 50 Hz supply: restarts every 20 ms
  const Waveform t = sim::time_grid(0.1, 1e-5);
  const Waveform r = sim::ramp(t, p, k);
  ASSERT_EQ(r.size(), t.size());
  int restarts = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_GE(r[i], 0.0);
    EXPECT_LT(r[i], k + 1e-9);
    EXPECT_NEAR(r[i], k * std::fmod(2 * t[i], p) / p, 1e-6) << i;
    if (i > 0 && r[i] < r[i - 1]) ++restarts;
  }
  // 0.1 s holds 5 periods of 20 ms: restarts at 20, 40, 60 and 80 ms.
  EXPECT_EQ(restarts, 4);
  EXPECT_NEAR(sim::ramp_at(0.005, p, k), 90, 1e-9);
  EXPECT_NEAR(sim::ramp_at(0.015, p, k), 270, 1e-9);
}

TEST(Ramp, NegativePeriodIsComputedAsItStands) {
  // u = 0.01 mod -0.04 = -0.03, w = |-0.03 + 0.04| = 0.01, (K (P - w)) / P.
  EXPECT_NEAR(sim::ramp_at(0.005, -0.04, 360), 360 * (-0.04 - 0.01) / -0.04, 1e-9);
}

struct FireCase {
  const char* name;
  int type;
  double a, angle, x, expected;
};

class Fire : public testing::TestWithParam<FireCase> {};

TEST_P(Fire, AppliesTheConductionWindowsWithInclusiveBounds) {
  const auto& c = GetParam();
  EXPECT_EQ(sim::fire(convsim_test::second_half(c.type), c.a, c.angle, c.x), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fire,
                         testing::Values(FireCase{"half_before_a", 1, 45, 44.999, 5, 0},
                                         FireCase{"half_on_a", 1, 45, 45, 5, 5},
                                         FireCase{"half_on_180", 1, 45, 180, 5, 5},
                                         FireCase{"half_negative_cycle", 1, 45, 300, -5, 0},
                                         FireCase{"full_on_180_plus_a", 2, 45, 225, -5, 5},
                                         FireCase{"full_on_360", 2, 45, 360, -5, 5},
                                         FireCase{"full_gap", 2, 45, 200, -5, 0},
                                         FireCase{"regulator_on_180_plus_a", 4, 45, 225, -5, -5},
                                         FireCase{"regulator_gap", 4, 45, 224.9, -5, 0},
                                         FireCase{"a_zero_first_rule_wins_at_180", 2, 0, 180, 5, 5},
                                         FireCase{"a_beyond_180_never_conducts", 4, 181, 180, 5, 0},
                                         FireCase{"a_beyond_180_second_window", 2, 181, 359, -5, 0},
                                         FireCase{"negative_a", 1, -10, 0, 5, 5}),
                         CaseName{});

TEST(PhaseControl, DefaultsGiveTheSupplyAndTheHalfWaveLoad) {
  const auto w = sim::phase_control(sim::SecondHalf::blocked, 230, 50, 45, 0.06);
  const Waveform& t = *w.time;
  ASSERT_EQ(t.size(), 6000u);
  for (const auto* s : {w.amplitude(1).get(), w.amplitude(2).get(), w.amplitude(3).get()}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size(), t.size());
  }
  EXPECT_EQ(w.amplitude(4), nullptr);
  const double peak = 230 * std::sqrt(2.0);
  double max_input = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double expected_angle = 360 * std::fmod(t[i], 0.02) / 0.02;
    const double x = peak * std::sin(2 * pi * 50 * t[i]);
    EXPECT_NEAR((*w.amplitude(2))[i], x, 1e-9 * peak);
    max_input = std::max(max_input, (*w.amplitude(2))[i]);
    // Away from the window edges the angle and the load follow closed forms.
    if (std::fabs(std::remainder(expected_angle, 45)) < 1e-6) continue;
    EXPECT_NEAR((*w.amplitude(1))[i], expected_angle, 1e-6);
    const bool conducts = expected_angle > 45 && expected_angle < 180;
    EXPECT_EQ((*w.amplitude(3))[i], conducts ? (*w.amplitude(2))[i] : 0.0) << t[i];
  }
  EXPECT_NEAR(max_input, peak, 1e-9 * peak);
}

TEST(PhaseControl, FiringAtZero) {
  const double peak = 230 * std::sqrt(2.0);
  const auto full = sim::phase_control(sim::SecondHalf::inverted, 230, 50, 0, 0.06);
  const auto regulator = sim::phase_control(sim::SecondHalf::passed, 230, 50, 0, 0.06);
  for (std::size_t i = 0; i < full.time->size(); ++i) {
    const double x = (*full.amplitude(2))[i];
    EXPECT_NEAR((*full.amplitude(3))[i], std::fabs(x), 1e-9 * peak);
    EXPECT_EQ((*regulator.amplitude(3))[i], x);
  }
}

TEST(PhaseControl, FiringBeyond180GivesNoLoadVoltage) {
  for (int type : {1, 2, 4}) {
    const auto w = sim::phase_control(convsim_test::second_half(type), 230, 50, 200, 0.06);
    for (double y : *w.amplitude(3)) ASSERT_EQ(y, 0.0) << type;
  }
}

struct AverageCase {
  const char* name;
  int type;
  double alpha_deg;
};

class LoadAverages : public testing::TestWithParam<AverageCase> {};

// Over whole periods, the load voltage of a resistive load has the textbook
// mean (rectifiers) and RMS (regulator).
TEST_P(LoadAverages, MatchTheClosedForms) {
  const auto& c = GetParam();
  const double v = 230, vm = v * std::sqrt(2.0), a = c.alpha_deg * pi / 180;
  const auto w = sim::phase_control(convsim_test::second_half(c.type), v, 50, c.alpha_deg,
                                    0.06);  // three periods
  const Waveform& y = *w.amplitude(3);
  const double n = static_cast<double>(y.size());
  const double mean = std::accumulate(y.begin(), y.end(), 0.0) / n;
  const double rms = std::sqrt(std::inner_product(y.begin(), y.end(), y.begin(), 0.0) / n);
  // One 10 us sample at a window edge moves the average by about vm / 2000.
  const double tol = vm / 1000;
  switch (c.type) {
    case 1:
      EXPECT_NEAR(mean, vm / (2 * pi) * (1 + std::cos(a)), tol);
      break;
    case 2:
      EXPECT_NEAR(mean, vm / pi * (1 + std::cos(a)), tol);
      break;
    case 4:
      EXPECT_NEAR(mean, 0, tol);
      EXPECT_NEAR(rms, v * std::sqrt(1 - a / pi + std::sin(2 * a) / (2 * pi)), tol);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadAverages,
                         testing::Values(AverageCase{"half_0", 1, 0}, AverageCase{"half_45", 1, 45},
                                         AverageCase{"half_90", 1, 90}, AverageCase{"full_0", 2, 0},
                                         AverageCase{"full_60", 2, 60},
                                         AverageCase{"full_135", 2, 135},
                                         AverageCase{"regulator_0", 4, 0},
                                         AverageCase{"regulator_45", 4, 45},
                                         AverageCase{"regulator_90", 4, 90}),
                         CaseName{});

TEST(PhaseControl, EmptySpanGivesEmptyWaveforms) {
  const auto w = sim::phase_control(sim::SecondHalf::inverted, 230, 50, 45, -0.5);
  EXPECT_TRUE(w.time->empty());
  EXPECT_TRUE(w.amplitude(1)->empty());
  EXPECT_TRUE(w.amplitude(2)->empty());
  EXPECT_TRUE(w.amplitude(3)->empty());
}

TEST(PhaseControl, NegativeInputsAreComputedAsTheyStand) {
  const auto w = sim::phase_control(sim::SecondHalf::passed, -230, -50, -30, 0.01);
  const double peak = -230 * std::sqrt(2.0);
  ASSERT_EQ(w.time->size(), 1000u);
  for (std::size_t i = 0; i < w.time->size(); ++i) {
    const double t = (*w.time)[i];
    EXPECT_EQ((*w.amplitude(1))[i], sim::ramp_at(t, 2.0 / -50, 360));
    EXPECT_NEAR((*w.amplitude(2))[i], peak * std::sin(2 * pi * -50 * t), 1e-9);
  }
}

TEST(PhaseControl, FailsOnZeroFrequencyAndImpossibleSpans) {
  EXPECT_THROW(sim::phase_control(sim::SecondHalf::blocked, 230, 0, 45, 0.06), sim::Failure);
  EXPECT_THROW(sim::phase_control(sim::SecondHalf::blocked, 230, 50, 45, INFINITY), sim::Failure);
  try {
    sim::phase_control(sim::SecondHalf::blocked, 230, 50, 45, 1e9);  // 1e14 samples
    FAIL() << "no failure";
  } catch (const sim::Failure& e) {
    EXPECT_NE(std::string(e.what()).find("GB"), std::string::npos) << e.what();
  }
}

}  // namespace

namespace {

constexpr double carrier_period = 0.0005;  // 1 / (2 * 1000 Hz)

TEST(SinePwm, AtTimeZeroTheFirstGateTiesOnAndTheSecondIsOff) {
  const auto w = sim::sine_pwm(50, 0.8, 1000, 0.06);
  EXPECT_EQ((*w.amplitude(1))[0], 0.0);
  EXPECT_EQ((*w.amplitude(2))[0], 0.0);
  EXPECT_LT((*w.amplitude(3))[0], 0.0);
  EXPECT_GT((*w.amplitude(3))[0], -1e-15);
  EXPECT_EQ((*w.amplitude(4))[0], 1.0);
  EXPECT_EQ((*w.amplitude(5))[0], 0.0);
}

TEST(SinePwm, DefaultsGiveTheCarrierReferencesAndGatesOfTheTextbook) {
  const auto w = sim::sine_pwm(50, 0.8, 1000, 0.06);
  const Waveform& t = *w.time;
  const Waveform &carrier = *w.amplitude(1), &ref1 = *w.amplitude(2), &ref2 = *w.amplitude(3);
  const Waveform &g1 = *w.amplitude(4), &g2 = *w.amplitude(5);
  ASSERT_EQ(t.size(), 60000u);
  for (const auto* s : {&carrier, &ref1, &ref2, &g1, &g2}) ASSERT_EQ(s->size(), t.size());

  int restarts = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    ASSERT_GE(carrier[i], 0.0);
    ASSERT_LT(carrier[i], 1.0);
    EXPECT_NEAR(ref1[i], 0.8 * std::sin(2 * pi * 50 * t[i]), 1e-12);
    EXPECT_NEAR(ref2[i], -ref1[i], 1e-12);
    ASSERT_TRUE(g1[i] == 0.0 || g1[i] == 1.0);
    ASSERT_TRUE(g2[i] == 0.0 || g2[i] == 1.0);
    if (i > 0 && carrier[i] < carrier[i - 1]) {
      ++restarts;
      // Restarts fall on multiples of 0.5 ms.
      EXPECT_NEAR(std::remainder(t[i], carrier_period), 0, 1.5e-6) << t[i];
    }
    // S1/S2 pulse only in the first half of each 20 ms period, S3/S4 only in
    // the second (a sample of slack where the references cross zero).
    const double phase = std::fmod(t[i], 0.02);
    if (phase > 1e-6 && phase < 0.01 - 1e-6) {
      EXPECT_EQ(g2[i], 0.0) << t[i];
    }
    if (phase > 0.01 + 1e-6 && phase < 0.02 - 1e-6) {
      EXPECT_EQ(g1[i], 0.0) << t[i];
    }
  }
  EXPECT_EQ(restarts, 119);  // 120 carrier periods in 60 ms

  // The carrier period around the peak of reference 1 (5 ms): the pulse
  // covers about 0.8 of it.
  const std::size_t first = 4500, last = 5000;  // 4.5 .. 5.0 ms
  double on = 0;
  for (std::size_t i = first; i < last; ++i) on += g1[i];
  EXPECT_NEAR(on / (last - first), 0.8, 0.01);
}

TEST(SinePwm, ModulationAboveOneMergesThePulsesAroundThePeaks) {
  const auto w = sim::sine_pwm(50, 1.5, 1000, 0.02);
  // Reference 1 exceeds 1 while sin > 2/3: about 2.3 .. 7.7 ms.
  for (std::size_t i = 2500; i <= 7500; ++i) ASSERT_EQ((*w.amplitude(4))[i], 1.0) << i;
  for (std::size_t i = 12500; i <= 17500; ++i) ASSERT_EQ((*w.amplitude(5))[i], 1.0) << i;
}

TEST(SinePwm, ZeroReferenceFrequencyGivesConstantReferences) {
  const auto w = sim::sine_pwm(0, 0.8, 1000, 0.002);
  for (std::size_t i = 0; i < w.time->size(); ++i) {
    ASSERT_EQ((*w.amplitude(2))[i], 0.0);
    ASSERT_EQ((*w.amplitude(3))[i], (*w.amplitude(3))[0]);
    // Gate 1 is on only where the carrier ties with the zero reference.
    ASSERT_EQ((*w.amplitude(4))[i], (*w.amplitude(1))[i] == 0.0 ? 1.0 : 0.0);
    ASSERT_EQ((*w.amplitude(5))[i], 0.0);
  }
}

TEST(SinePwm, EmptySpanAndZeroSwitchingFrequency) {
  const auto w = sim::sine_pwm(50, 0.8, 1000, 0);
  for (const auto& s :
       {w.time, w.amplitude(1), w.amplitude(2), w.amplitude(3), w.amplitude(4), w.amplitude(5)}) {
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->empty());
  }
  EXPECT_THROW(sim::sine_pwm(50, 0.8, 0, 0.06), sim::Failure);
  EXPECT_THROW(sim::sine_pwm(50, 0.8, 1000, NAN), sim::Failure);
}

}  // namespace

namespace {

TEST(ExactFmod, AgreesWithStdFmodBitForBit) {
  std::vector<std::pair<double, double>> cases = {
      {5, 3},        {-5, 3},        {5, -3},   {-5, -3},   {6, 3},
      {-6, 3},       {0.009, 0.001}, {-0.0, 2}, {1e300, 3}, {3, 1e-300},
      {INFINITY, 2}, {2, INFINITY},  {NAN, 1},  {1, 0},     {0.1, 0.04}};
  // The grid's own pattern: 2 t mod P for the default carrier and supply.
  for (int i = 0; i < 200000; ++i) {
    cases.emplace_back(static_cast<double>(i) * 1e-6 * 2, 0.001);
    cases.emplace_back(static_cast<double>(i) * 1e-5 * 2, 0.04);
    cases.emplace_back(std::ldexp(1.0 + i * 1e-6, i % 120 - 60), 0.7 + i * 1e-7);
  }
  for (auto [x, p] : cases) {
    const double want = std::fmod(x, p), got = sim::exact_fmod(x, p);
    if (std::isnan(want)) {
      ASSERT_TRUE(std::isnan(got)) << x << " mod " << p;
    } else {
      ASSERT_EQ(got, want) << x << " mod " << p;
      ASSERT_EQ(std::signbit(got), std::signbit(want)) << x << " mod " << p;
    }
  }
}

}  // namespace

namespace {

struct ChopperCase {
  const char* name;
  double d, sf;
};

class DcChopper : public testing::TestWithParam<ChopperCase> {};

// Over whole switching periods an ideal buck chopper with a resistive load
// gives: mean load voltage D V, RMS V sqrt(D), and a gate that is on for the
// share D of the time. On a 1 us grid each period can be off by one sample,
// so the figures are exact to 1 / (samples per period).
TEST_P(DcChopper, WholePeriodsGiveTheClosedForms) {
  const auto& c = GetParam();
  const double v = 230, tt = 0.03;
  const auto w = sim::buck_chopper(v, c.sf, c.d, tt);
  const Waveform& t = *w.time;
  ASSERT_EQ(t.size(), 30000u);
  for (int k = 1; k <= 4; ++k) ASSERT_EQ(w.amplitude(k)->size(), t.size()) << k;
  EXPECT_FALSE(w.amplitude(5));
  // The largest whole number of switching periods in the span.
  const double periods = std::floor(tt * c.sf);
  const auto last =
      static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), periods / c.sf) - t.begin());
  double sum = 0, squares = 0, on = 0;
  for (std::size_t i = 0; i < last; ++i) {
    const double gate = (*w.amplitude(3))[i], load = (*w.amplitude(4))[i];
    ASSERT_TRUE(gate == 0.0 || gate == 1.0);
    ASSERT_EQ(load, gate * v);
    ASSERT_EQ((*w.amplitude(2))[i], c.d);
    sum += load;
    squares += load * load;
    on += gate;
  }
  const double n = static_cast<double>(last);
  const double resolution = c.sf * sim::dc_chopper_step * 1.01;  // one sample per period
  const double d = std::clamp(c.d, 0.0, 1.0);
  EXPECT_NEAR(on / n, d, resolution);
  EXPECT_NEAR(sum / n, d * v, v * resolution);
  EXPECT_NEAR(std::sqrt(squares / n), v * std::sqrt(d), v * std::sqrt(resolution));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DcChopper,
    testing::Values(ChopperCase{"d0", 0, 1000}, ChopperCase{"d025", 0.25, 1000},
                    ChopperCase{"d05", 0.5, 1000}, ChopperCase{"d08", 0.8, 1000},
                    ChopperCase{"d1", 1, 1000}, ChopperCase{"d03_at_3kHz", 0.3, 3000},
                    ChopperCase{"d07_at_7kHz", 0.7, 7000}, ChopperCase{"d05_at_20kHz", 0.5, 20000},
                    ChopperCase{"above_one_always_on", 1.5, 1000},
                    ChopperCase{"negative_always_off", -0.2, 1000}),
    CaseName{});

TEST(DcChopper, CarrierIsASawtoothRestartingEverySwitchingPeriod) {
  const auto w = sim::buck_chopper(100, 1000, 0.5, 0.003);
  const Waveform& carrier = *w.amplitude(1);
  EXPECT_EQ(carrier[0], 0.0);
  for (std::size_t i = 0; i < carrier.size(); ++i) {
    ASSERT_GE(carrier[i], 0.0);
    ASSERT_LT(carrier[i], 1.0);
    // t sf mod 1, to rounding.
    const double expected = std::fmod((*w.time)[i] * 1000, 1.0);
    ASSERT_NEAR(carrier[i], expected > 1 - 1e-9 ? 0 : expected, 1e-9) << i;
  }
}

// A carrier sample exactly equal to the duty ratio turns the switch off.
TEST(DcChopper, ATieTurnsTheGateOff) {
  const double sf = 1000, step = sim::dc_chopper_step;
  const std::size_t k = 437;
  const double d = sim::ramp_at(static_cast<double>(k) * step, 2 / sf, 1);
  const auto w = sim::buck_chopper(50, sf, d, 0.001);
  ASSERT_EQ((*w.amplitude(1))[k], d);
  EXPECT_EQ((*w.amplitude(3))[k], 0.0);
  EXPECT_EQ((*w.amplitude(4))[k], 0.0);
  EXPECT_EQ((*w.amplitude(3))[k - 1], 1.0);
  EXPECT_EQ((*w.amplitude(4))[k - 1], 50.0);
}

TEST(DcChopper, FailsOnZeroSwitchingFrequencyAndImpossibleSpans) {
  EXPECT_THROW(sim::buck_chopper(100, 0, 0.5, 0.01), sim::Failure);
  EXPECT_THROW(sim::buck_chopper(100, 1000, 0.5, INFINITY), sim::Failure);
  EXPECT_THROW(sim::buck_chopper(100, 1000, 0.5, 1e12), sim::Failure);
  const auto empty = sim::buck_chopper(100, 1000, 0.5, -1);
  EXPECT_TRUE(empty.time->empty());
  EXPECT_TRUE(empty.amplitude(4)->empty());
}

}  // namespace

namespace {

// Sums over the first `n` samples: the mean and the peak amplitude of the
// component at frequency f (Hz), by the Fourier sum at that frequency.
struct Sums {
  double mean, amplitude;
};
Sums sums(const Waveform& t, const Waveform& x, std::size_t n, double f) {
  double sum = 0, re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += x[i];
    re += x[i] * std::cos(2 * pi * f * t[i]);
    im += x[i] * std::sin(2 * pi * f * t[i]);
  }
  const double count = static_cast<double>(n);
  return {sum / count, 2 * std::hypot(re, im) / count};
}

}  // namespace

// Ties with the firing-window bounds resolved the same way in every period:
// both half-cycles conduct for as many samples, so the regulator has no DC
// and the full-wave output no odd harmonics, to rounding. Over g whole
// periods (50 Hz: 1, 60 Hz: 3 on the 10 us grid) the sampled phases are
// symmetric under a shift of 180 degrees, so the sums cancel exactly when
// every decision is symmetric.
struct TieCase {
  std::string name;
  int type;
  double f1, a;
};

class SymmetricFiring : public ::testing::TestWithParam<TieCase> {};

TEST_P(SymmetricFiring, BothHalfCyclesConductAlike) {
  const TieCase& c = GetParam();
  const double block_periods = c.f1 == 50 ? 1 : 3;
  const double tt = 3 * block_periods / c.f1;
  const auto w = sim::phase_control(convsim_test::second_half(c.type), 230, c.f1, c.a, tt);
  const Waveform &t = *w.time, &angle = *w.amplitude(1), &load = *w.amplitude(3);
  const double peak = 230 * std::numbers::sqrt2;
  const std::size_t n = static_cast<std::size_t>(std::llround(3 * block_periods / c.f1 / 1e-5));
  ASSERT_LE(n, t.size());
  std::size_t first_half = 0, second_half = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::fabs(load[i]) <= 1e-9 * peak) continue;  // the zero crossings at 0 and 180 degrees
    (angle[i] <= 180 ? first_half : second_half)++;
  }
  EXPECT_EQ(first_half, second_half);
  const Sums s = sums(t, load, n, c.f1);
  if (c.type == 4) {
    EXPECT_LT(std::fabs(s.mean), 1e-9 * peak) << "DC of the regulator";
  }
  if (c.type == 2) {
    EXPECT_LT(s.amplitude, 1e-9 * peak) << "first harmonic of the full-wave output";
    EXPECT_LT(sums(t, load, n, 3 * c.f1).amplitude, 1e-9 * peak) << "third harmonic";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SymmetricFiring,
                         ::testing::Values(TieCase{"full_wave_30_at_50", 2, 50, 30},
                                           TieCase{"full_wave_45_at_50", 2, 50, 45},
                                           TieCase{"full_wave_90_at_50", 2, 50, 90},
                                           TieCase{"full_wave_45_at_60", 2, 60, 45},
                                           TieCase{"full_wave_90_at_60", 2, 60, 90},
                                           TieCase{"regulator_30_at_50", 4, 50, 30},
                                           TieCase{"regulator_45_at_50", 4, 50, 45},
                                           TieCase{"regulator_90_at_50", 4, 50, 90},
                                           TieCase{"regulator_30_at_60", 4, 60, 30},
                                           TieCase{"regulator_45_at_60", 4, 60, 45}),
                         CaseName());

// The chopper at 3 kHz on the 1 us grid: every block of three periods (1000
// samples) has the switch on for exactly D * 1000 samples, so the mean over
// whole blocks is D * V to rounding.
struct DutyCase {
  std::string name;
  double d;
};

class ExactDuty : public ::testing::TestWithParam<DutyCase> {};

TEST_P(ExactDuty, OnForDTimesTheSamplesOfEveryBlock) {
  const double d = GetParam().d;
  const auto w = sim::buck_chopper(230, 3000, d, 0.01);
  const Waveform &gate = *w.amplitude(3), &load = *w.amplitude(4);
  ASSERT_GE(gate.size(), 10000u);
  const long expected = std::lround(d * 1000);
  double sum = 0;
  for (std::size_t b = 0; b < 10; ++b) {
    long on = 0;
    for (std::size_t i = b * 1000; i < (b + 1) * 1000; ++i) on += gate[i] == 1.0;
    EXPECT_EQ(on, expected) << "block " << b;
  }
  for (std::size_t i = 0; i < 10000; ++i) sum += load[i];
  EXPECT_NEAR(sum / 10000, d * 230, 1e-9 * 230);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactDuty,
                         ::testing::Values(DutyCase{"d_0_3", 0.3}, DutyCase{"d_0_5", 0.5},
                                           DutyCase{"d_0_8", 0.8}, DutyCase{"d_1", 1.0}),
                         CaseName());

// The ramp restarts at 0: where (2 t) mod P falls a rounding error short of
// P, the ramp reads 0, not K.
TEST(Ramp, ARemainderJustShortOfThePeriodIsTheRestart) {
  EXPECT_EQ(sim::ramp_at(0.0005 * (1 - 1e-12), 0.001, 1), 0.0);
  EXPECT_EQ(sim::ramp_at(0.02 * (1 - 1e-13), 0.04, 360), 0.0);
  EXPECT_GT(sim::ramp_at(0.0005 * (1 - 1e-6), 0.001, 1), 0.999);  // not a tie: near K
}

namespace {

// What repeats: the shortest stretch holding whole periods, exactly enough.
struct RepeatCase {
  const char* name;
  std::vector<double> periods;  // in samples
  std::size_t most, expected;
};

class RepeatLength : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatLength, IsTheFewestWholePeriodsOrNone) {
  const auto& c = GetParam();
  std::size_t got = 0;
  switch (c.periods.size()) {
    case 1:
      got = sim::repeat_length({c.periods[0]}, c.most);
      break;
    case 2:
      got = sim::repeat_length({c.periods[0], c.periods[1]}, c.most);
      break;
    default:
      FAIL() << "one or two periods a case";
  }
  EXPECT_EQ(got, c.expected);
}

constexpr double h5 = 1e-5, h6 = 1e-6;
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatLength,
    testing::Values(
        RepeatCase{"fifty_hertz", {1 / (50 * h5)}, 1000000, 2000},
        RepeatCase{"sixty_hertz_in_three", {1 / (60 * h5)}, 1000000, 5000},
        RepeatCase{"seven_hertz_in_seven", {1 / (7 * h5)}, 1000000, 100000},
        RepeatCase{"longer_than_allowed", {1 / (50 * h5)}, 1999, 0},
        // A tenth of a ppm off: whole to a billionth in no period.
        RepeatCase{"nearly_fifty", {1 / (50.000005 * h5)}, 1000000, 0},
        RepeatCase{"carrier_of_whole_teeth", {1 / (50 * h6), 1 / (2 * 1050 * h6)}, 1000000, 20000},
        RepeatCase{"carrier_whole_in_five", {1 / (50 * h6), 1 / (2 * 1010 * h6)}, 1000000, 100000},
        RepeatCase{"carrier_never_whole", {1 / (50 * h6), 1 / (2 * 1003 * h6)}, 10000000, 0},
        RepeatCase{"not_finite", {INFINITY}, 1000000, 0},
        RepeatCase{"not_a_number", {NAN}, 1000000, 0}, RepeatCase{"negative", {-2000}, 1000000, 0}),
    CaseName{});

// sin(2 pi f t_i) at t_i = i / rate, the instants of a grid of `rate`
// samples a second, with the turns f t_i reduced before the sine, in long
// double: the closed form late samples are held to.
double exact_sine(double f, std::size_t i, long double rate) {
  const long double turns = static_cast<long double>(f) * static_cast<long double>(i) / rate;
  return static_cast<double>(
      std::sin(2 * std::numbers::pi_v<long double> * (turns - std::floor(turns))));
}

// The fractional part of x turns, as a ramp from 0 to 1 gives it.
double exact_turns(long double x) { return static_cast<double>(x - std::floor(x)); }

// A whole-period supply: the phase-controlled models repeat one period, so a
// sample ten seconds in is as exact as one in the first period (computing it
// at its own t would carry t's rounding into the phase, about 10^-13 here).
// A supply of no whole period in ten is computed sample by sample, as exact
// as its phase.
struct LateCase {
  const char* name;
  double f1;
  double computed;  // seconds computed sample by sample: the stretch repeated
};

class LateSamples : public testing::TestWithParam<LateCase> {};

TEST_P(LateSamples, OfAPhaseControlledRunAreExactToTheLastPeriod) {
  const auto& c = GetParam();
  const double h = sim::phase_control_step, peak = 100 * std::numbers::sqrt2;
  const std::size_t n = 1000000;
  const auto w = sim::phase_control(sim::SecondHalf::inverted, 100, c.f1, 30, n * h);
  const Waveform &t = *w.time, &angle = *w.amplitude(1), &input = *w.amplitude(2),
                 &load = *w.amplitude(3);
  ASSERT_EQ(t.size(), n);
  const double eps = std::numeric_limits<double>::epsilon();
  // The rounding of the phase over what was computed: as late as the stretch
  // reaches when it repeats, else the whole run.
  const double tolerance = 8 * eps * peak * (2 * pi * c.f1 * c.computed + 1);
  for (std::size_t i = n - 30000; i < n; ++i) {
    ASSERT_EQ(t[i], static_cast<double>(i) * h) << i;
    ASSERT_NEAR(input[i], peak * exact_sine(c.f1, i, 1e5L), tolerance) << i;
    const double turns = exact_turns(static_cast<long double>(c.f1) * i / 1e5L);
    if (turns > 1e-9 && turns < 1 - 1e-9) {
      ASSERT_NEAR(angle[i], 360 * turns, 1e-9) << i;
    }
    ASSERT_EQ(load[i], sim::fire(sim::SecondHalf::inverted, 30, angle[i], input[i])) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LateSamples,
                         testing::Values(LateCase{"fifty_hertz", 50, 0.02},
                                         LateCase{"sixty_hertz", 60, 0.05},
                                         LateCase{"seven_hertz", 7, 1},
                                         LateCase{"no_whole_period", 49.9999, 10}),
                         CaseName{});

// The inverter repeats its common period of reference and carrier, the
// chopper its switching period: late references, carriers and gates are
// those of the closed forms, and each gate that of its own carrier.
TEST(LateSamples, OfTheSwitchedModelsFollowTheirClosedForms) {
  const double h = sim::sine_pwm_step, eps = std::numeric_limits<double>::epsilon();
  const std::size_t n = 400000;
  const auto inv = sim::sine_pwm(50, 0.8, 1050, n * h);
  const auto chop = sim::buck_chopper(100, 1000, 0.3, n * h);
  ASSERT_EQ(inv.time->size(), n);
  ASSERT_EQ(chop.time->size(), n);
  for (std::size_t i = n - 50000; i < n; ++i) {
    ASSERT_EQ((*inv.time)[i], static_cast<double>(i) * h) << i;
    ASSERT_EQ((*chop.time)[i], static_cast<double>(i) * h) << i;
    const double carrier = (*inv.amplitude(1))[i], r1 = (*inv.amplitude(2))[i],
                 r2 = (*inv.amplitude(3))[i];
    ASSERT_NEAR(r1, 0.8 * exact_sine(50, i, 1e6L), 8 * eps) << i;
    ASSERT_NEAR(r2, -0.8 * exact_sine(50, i, 1e6L), 8 * eps) << i;
    const double teeth = exact_turns(2 * 1050 * static_cast<long double>(i) / 1e6L);
    if (teeth > 1e-9 && teeth < 1 - 1e-9) {
      ASSERT_NEAR(carrier, teeth, 1e-9) << i;
    }
    ASSERT_EQ((*inv.amplitude(4))[i], carrier > r1 ? 0.0 : 1.0) << i;
    ASSERT_EQ((*inv.amplitude(5))[i], carrier > r2 ? 0.0 : 1.0) << i;

    const double c = (*chop.amplitude(1))[i];
    const double tooth = exact_turns(1000 * static_cast<long double>(i) / 1e6L);
    if (tooth > 1e-9 && tooth < 1 - 1e-9) {
      ASSERT_NEAR(c, tooth, 1e-9) << i;
    }
    if (std::fabs(c - 0.3) > 1e-9) {  // a tie turns the switch off
      ASSERT_EQ((*chop.amplitude(3))[i], c < 0.3 ? 1.0 : 0.0) << i;
      ASSERT_EQ((*chop.amplitude(4))[i], c < 0.3 ? 100.0 : 0.0) << i;
    }
  }
}

// The three-phase models repeat too: the bridge's supply each period, the
// inverter's modulator each common period of reference and carrier.
TEST(LateSamples, OfTheThreePhaseModelsFollowTheirClosedForms) {
  const double eps = std::numeric_limits<double>::epsilon(), vm = 230 * std::numbers::sqrt2;
  const std::size_t n = 400000;
  const auto bridge = sim::three_phase_bridge(230, 50, 30, n * sim::phase_control_step,
                                              sim::Load{10, 0, 0}, false, false);
  const auto inverter = sim::three_phase_inverter(
      {400, 50, 0.8, 1050, n * sim::sine_pwm_step, sim::Modulation::sine}, nullptr, false);
  ASSERT_EQ(bridge.time->size(), n);
  ASSERT_EQ(inverter.time->size(), n);
  for (std::size_t i = n - 50000; i < n; ++i) {
    ASSERT_EQ((*bridge.time)[i], static_cast<double>(i) * sim::phase_control_step) << i;
    ASSERT_NEAR((*bridge.amplitude(2))[i], vm * exact_sine(50, i, 1e5L), 8 * eps * vm) << i;
    ASSERT_EQ((*inverter.time)[i], static_cast<double>(i) * sim::sine_pwm_step) << i;
    ASSERT_NEAR((*inverter.amplitude(2))[i], 0.8 * exact_sine(50, i, 1e6L), 8 * eps) << i;
    // The carrier: a triangle from -1 to 1 and back each period of 1050 Hz.
    const double u = exact_turns(1050 * static_cast<long double>(i) / 1e6L);
    if (u > 1e-9 && u < 1 - 1e-9) {
      ASSERT_NEAR((*inverter.amplitude(1))[i], u < 0.5 ? 4 * u - 1 : 3 - 4 * u, 1e-8) << i;
    }
  }
}

}  // namespace
