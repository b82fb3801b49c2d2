// The three-phase fully controlled bridge against the textbooks' closed
// forms, the load equation, its steady state and its symmetry.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "analysis/harmonics.h"
#include "sim/converter.h"
#include "sim/load.h"
#include "sim/simulate.h"
#include "sim_helpers.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double v = 230, f = 50;
const double vm = v * std::numbers::sqrt2;
const double k_dc = 3 * std::sqrt(6.0) / pi * v;  // (3√6/π) V = 1.3505 V_LL: 538.0 V

// With a resistor: (3√6/π) V cos α up to 60°, (3√6/π) V (1 + cos(α + 60°))
// to 120°, and 0 beyond.
double resistive_mean(double a_deg) {
  const double a = a_deg * pi / 180;
  if (a_deg <= 60) return k_dc * std::cos(a);
  if (a_deg < 120) return k_dc * (1 + std::cos(a + pi / 3));
  return 0;
}

sim::FormTexts form(double alpha, double r, double l_mh, double e, double simtime = 0.1) {
  sim::FormTexts t;
  t.peamp = "230";
  t.freq = "50";
  t.alpha = sim::number(alpha);
  t.rload = sim::number(r);
  t.lload = sim::number(l_mh);
  t.eload = sim::number(e);
  t.simtime = sim::number(simtime);
  return t;
}

TEST(SixPulse, AtZeroDegreesTheMeanIs538Volts) { EXPECT_NEAR(k_dc, 538.0, 0.05); }

class SixPulseResistive : public ::testing::TestWithParam<int> {};

TEST_P(SixPulseResistive, MeanOfTheOutputIsTheClosedForm) {
  const int a = GetParam();
  // The exact steady state, integrated.
  const sim::SteadyState st = sim::bridge_steady_state(v, f, a, {10, 0, 0});
  EXPECT_NEAR(st.v_mean, resistive_mean(a), 1e-7 * k_dc);
  EXPECT_EQ(st.conducts, a < 120);
  // The samples, over the whole periods of a run: to within the half
  // sample's jump at each of the six firings a period, 6 √3 Vm h f.
  const sim::SimState run = convsim_test::simulated(6, form(a, 10, 0, 0, 0.06));
  const auto& vo = *run.amplitude(5);
  double sum = 0;
  for (std::size_t i = 0; i < 6000; ++i) sum += vo[i];
  EXPECT_NEAR(sum / 6000, resistive_mean(a), 6 * std::sqrt(3.0) * vm * 10e-6 * f);
  // The output is the largest line voltage, or 0 where it is cut, and
  // never below 0.
  const auto& va = *run.amplitude(2);
  const auto& vb = *run.amplitude(3);
  const auto& vc = *run.amplitude(4);
  for (std::size_t i = 0; i < 6000; i += 7) {
    const double largest = std::max({va[i], vb[i], vc[i]}) - std::min({va[i], vb[i], vc[i]});
    EXPECT_LE(vo[i], largest + 1e-9 * vm);
    EXPECT_GE(vo[i], -1e-9 * vm);
    if (a == 0) {
      EXPECT_NEAR(vo[i], largest, 1e-9 * vm) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Angles, SixPulseResistive,
                         ::testing::Values(0, 30, 60, 90, 119, 120, 150));

// Continuous conduction with R-L(-E): Vdc = (3√6/π) V cos α and Idc =
// (Vdc − E) / R, whatever L.
struct Continuous {
  double alpha, r, l_mh, e;
};
class SixPulseContinuous : public ::testing::TestWithParam<Continuous> {};

TEST_P(SixPulseContinuous, MeansAreTheClosedForms) {
  const Continuous c = GetParam();
  const sim::SteadyState st = sim::bridge_steady_state(v, f, c.alpha, {c.r, c.l_mh / 1000, c.e});
  const double vdc = k_dc * std::cos(c.alpha * pi / 180);
  EXPECT_TRUE(st.continuous);
  EXPECT_NEAR(st.v_mean, vdc, 1e-7 * k_dc);
  EXPECT_NEAR(st.i_mean, (vdc - c.e) / c.r, 1e-7 * k_dc / c.r);
  // Energy balance: what the supply gives goes into R and E.
  EXPECT_NEAR(st.p_load, st.p_r + st.p_e, 1e-7 * std::fabs(st.p_load) + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Loads, SixPulseContinuous,
                         ::testing::Values(Continuous{0, 10, 100, 0}, Continuous{30, 10, 100, 0},
                                           Continuous{45, 5, 50, 0}, Continuous{60, 10, 200, 0},
                                           Continuous{30, 2, 100, 200}));

// Large L: the supply current is a 120° block of ±Id. I_a,rms = √(2/3) Id,
// the displacement factor cos α and the power factor (3/π) cos α.
TEST(SixPulse, RippleFreeCurrentGivesTheTextbookSupplySide) {
  for (double a : {0.0, 30.0, 60.0}) {
    const sim::SteadyState st = sim::bridge_steady_state(v, f, a, {1, 50, 0});
    const double id = st.i_mean;
    EXPECT_NEAR(st.supply.rms, std::sqrt(2.0 / 3) * id, 1e-3 * id) << a;
    EXPECT_NEAR(st.displacement_factor, std::cos(a * pi / 180), 1e-3) << a;
    EXPECT_NEAR(st.power_factor, 3 / pi * std::cos(a * pi / 180), 1e-3) << a;
  }
}

// The same in the spectrum of the run's own i_a: the fundamental's RMS is
// (√6/π) Id, harmonics sit only at h = 6k ± 1 with I_h = I_1 / h, and the
// even and triplen orders are absent.
TEST(SixPulse, SupplyCurrentHasOnlyTheSixPulseHarmonics) {
  sim::FormTexts steady = form(30, 1, 50000, 0, 0.1);
  steady.steady = true;
  const sim::SimState run = convsim_test::simulated(6, steady);
  const auto& ia = *run.amplitude(7);
  const auto& i = *run.amplitude(6);
  double id = 0;
  for (double x : i) id += x;
  id /= static_cast<double>(i.size());
  const analysis::Spectrum s = analysis::harmonics(ia, run.step, f, 0, 40);
  ASSERT_EQ(s.code, analysis::SpectrumError::none) << s.error;
  const double i1 = s.amplitude(1);
  EXPECT_NEAR(i1 / std::numbers::sqrt2, std::sqrt(6.0) / pi * id, 2e-3 * id);
  for (std::size_t h = 2; h <= 40; ++h) {
    const bool six_pulse = h % 6 == 1 || h % 6 == 5;
    // A 120° block's edges fall between samples: a few thousandths of
    // I_1 at the highest orders.
    EXPECT_NEAR(s.amplitude(h), six_pulse ? i1 / static_cast<double>(h) : 0.0, 4e-3 * i1) << h;
  }
}

// The back-EMF: a pair fired while its line voltage is below E does not
// conduct. E = √3 Vm sin 75° lets only firings between 15° and 45° in.
TEST(SixPulse, FiredBelowTheBackEmfNothingConducts) {
  const double e = std::sqrt(3.0) * vm * std::sin(75 * pi / 180);
  for (double a : {5.0, 10.0, 50.0, 60.0}) {
    const sim::SteadyState st = sim::bridge_steady_state(v, f, a, {2, 0.02, e});
    EXPECT_FALSE(st.conducts) << a;
    EXPECT_NEAR(st.v_mean, e, 1e-9 * e) << a;
  }
  EXPECT_TRUE(sim::bridge_steady_state(v, f, 30, {2, 0.02, e}).conducts);
  // α_min: where the line voltage at the firing, √3 Vm sin(60° + α), is E.
  EXPECT_NEAR(sim::bridge_steady_state(v, f, 30, {2, 0.02, e}).alpha_min, 15, 1e-9);
  EXPECT_NEAR(sim::bridge_steady_state(v, f, 30, {2, 0.02, e}).alpha_max, 45, 1e-9);
}

// L di/dt + R i + E = v_o while current flows, away from the switchings.
TEST(SixPulse, TheCurrentSolvesTheLoadEquation) {
  const double r = 5, l = 0.02, e = 100;
  const sim::SimState run = convsim_test::simulated(6, form(45, r, 20, e, 0.04));
  const auto& vo = *run.amplitude(5);
  const auto& i = *run.amplitude(6);
  const double h = 10e-6;
  int checked = 0;
  for (std::size_t k = 2; k + 2 < i.size(); k += 13) {
    // Skip samples near a switching: the output jumps there.
    bool smooth = i[k - 2] > 0 && i[k + 2] > 0;
    for (std::size_t j = k - 2; j < k + 2; ++j) {
      smooth = smooth && std::fabs(vo[j + 1] - vo[j]) < 0.05 * vm;
    }
    if (!smooth) continue;
    const double didt = (i[k + 1] - i[k - 1]) / (2 * h);
    EXPECT_NEAR(l * didt + r * i[k] + e, vo[k], 1e-3 * vm) << k;
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

// Started in the steady state, a run is what a long run from rest settles to.
TEST(SixPulse, SteadyStartIsWhereARunFromRestSettles) {
  sim::FormTexts steady = form(30, 10, 50, 50, 0.02);
  steady.steady = true;
  const sim::SimState s = convsim_test::simulated(6, steady);
  const sim::SimState rest = convsim_test::simulated(6, form(30, 10, 50, 50, 0.5));
  const auto& a = *s.amplitude(6);
  const auto& b = *rest.amplitude(6);
  // τ = 5 ms: after 0.48 s from rest, e^-96 of the start is left.
  const std::size_t offset = 48000;
  for (std::size_t k = 0; k < 2000; k += 11) {
    EXPECT_NEAR(a[k], b[offset + k], 1e-6 * 50) << k;
  }
}

// Each pair conducts for 60°: the six pulses of a period are alike, and the
// supply current of phase a is +I for two of them, −I for two, 0 for two.
TEST(SixPulse, TheSixPulsesAreAlike) {
  const sim::SimState run = convsim_test::simulated(6, form(30, 10, 100, 0, 0.2));
  const auto& i = *run.amplitude(6);
  const auto& ia = *run.amplitude(7);
  // The last period, in its steady state; a sixth is 333⅓ samples.
  const std::size_t start = 18000;
  for (int k = 1; k < 6; ++k) {
    const std::size_t shift = static_cast<std::size_t>(std::lround(k * 2000.0 / 6));
    for (std::size_t j = 0; j < 300; j += 17) {
      // A third of a sample apart at most: the current's slope times h / 3.
      EXPECT_NEAR(i[start + j], i[start + j + shift], 0.05) << k << " " << j;
    }
  }
  double pos = 0, neg = 0, zero = 0;
  for (std::size_t j = start; j < start + 2000; ++j) {
    if (ia[j] > 1e-9) {
      ++pos;
    } else if (ia[j] < -1e-9) {
      ++neg;
    } else {
      ++zero;
    }
  }
  EXPECT_NEAR(pos, 2000.0 / 3, 2);
  EXPECT_NEAR(neg, 2000.0 / 3, 2);
  EXPECT_NEAR(zero, 2000.0 / 3, 2);
}

// β from where α is measured: a resistor at α = 90° conducts from the
// firing until the line voltage's zero, 30° later.
TEST(SixPulse, ExtinctionIsMeasuredAsAlphaIs) {
  const sim::SteadyState st = sim::bridge_steady_state(v, f, 90, {10, 0, 0});
  EXPECT_FALSE(st.continuous);
  EXPECT_NEAR(st.extinction, 120, 1e-6);
  EXPECT_NEAR(st.conduction, 30, 1e-6);
}

TEST(SixPulse, ItIsOneOfTheConverters) {
  const sim::ConverterSpec& c = sim::known_converter(6);
  EXPECT_STREQ(c.key, "three-phase-bridge");
  EXPECT_STREQ(c.label, "Three Phase Fully Controlled Bridge");
  EXPECT_EQ(sim::converter(std::string_view("three-phase-bridge")), &c);
  // The closed form of the characteristic is the resistive mean.
  sim::Settings in;
  in.v = v;
  for (double a : {0.0, 45.0, 90.0, 130.0}) {
    EXPECT_NEAR(c.control.closed_form(in, a), resistive_mean(a), 1e-9 * k_dc);
  }
}

}  // namespace
