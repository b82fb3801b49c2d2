// The control characteristic against the textbooks' curves for a resistive
// load, point by point.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "case_name.h"
#include "study/characteristic.h"

namespace {

struct SweepCase {
  std::string name;
  int type;
  double tolerance;  // of the figure with a closed form, in its unit
};

// The figure the closed form gives: means for the rectifiers and the
// chopper, RMS for the regulator, the fundamental's peak for the inverter.
double figure(int type, const study::CharacteristicPoint& p) {
  if (type == sim::ac_regulator) return p.v_rms;
  if (type == sim::sine_pwm_inverter) return p.fundamental;
  return p.v_mean;
}

class Sweep : public testing::TestWithParam<SweepCase> {};

// On a grid of step h a switching instant falls up to h from the sample
// that shows it, which moves a mean over a period T by up to Vm h / T: the
// tolerances allow for that, and nothing more.
TEST_P(Sweep, PointsFollowTheClosedFormForAResistiveLoad) {
  const SweepCase& c = GetParam();
  const sim::FormTexts form;
  const study::Characteristic ch = study::sweep(c.type, form);
  const study::ControlVariable cv = study::control_variable(c.type);
  ASSERT_EQ(ch.points.size(), cv.count());
  sim::Settings in;
  in.v = 230;
  for (std::size_t k = 0; k < ch.points.size(); ++k) {
    const study::CharacteristicPoint& p = ch.points[k];
    EXPECT_DOUBLE_EQ(p.x, cv.at(k));
    ASSERT_TRUE(p.error.empty()) << p.error;
    const double expected = study::closed_form(c.type, in, p.x);
    if (std::isnan(expected)) continue;
    EXPECT_NEAR(figure(c.type, p), expected, c.tolerance) << cv.entry << " = " << p.x;
    EXPECT_TRUE(std::isnan(p.i_mean));  // no load, no current
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, Sweep,
    testing::Values(
        // Vm h f1 = 325 V x 10 us x 50 Hz = 0.16 V; the regulator's RMS as much.
        SweepCase{"half_wave", sim::half_wave, 0.2}, SweepCase{"full_wave", sim::full_wave, 0.35},
        SweepCase{"regulator", sim::ac_regulator, 0.35},
        // The 1 us grid against a 2 kHz carrier: a few thousandths of the link.
        SweepCase{"inverter", sim::sine_pwm_inverter, 0.006},
        // D V on the 1 us grid: V h f2 = 230 x 1e-6 x 1000 = 0.23 V.
        SweepCase{"chopper", sim::dc_chopper, 0.25}),
    CaseName());

TEST(Sweep, WithALoadItGivesTheCurrentAndPowerFactor) {
  sim::FormTexts form;
  form.lload = "50";
  const study::Characteristic ch = study::sweep(sim::full_wave, form);
  ASSERT_EQ(ch.points.size(), 181u);
  // α = 0: continuous conduction, Idc = 2 Vm / (π R).
  EXPECT_NEAR(ch.points[0].i_mean, 2 * 230 * std::numbers::sqrt2 / (std::numbers::pi * 10), 1e-9);
  EXPECT_GT(ch.points[0].power_factor, ch.points[90].power_factor);
  // α = 180°: no thyristor conducts.
  EXPECT_EQ(ch.points[180].i_mean, 0);
}

// With a load every point is the periodic steady state, the voltages as
// well as the current, whatever the form's simulated span and start: loads
// whose current takes many periods to settle, checked where a closed form
// holds. In continuous conduction the bridge's mean is 2 Vm cos α / π and
// Idc = (Vdc - E) / R; fired before the load angle θ the regulator passes
// the whole sine (RMS V, fundamental Vm, no harmonics).
struct LoadSweepCase {
  std::string name;
  int type;
  const char *r, *l, *e;        // Ω, mH, V
  double alpha_min, alpha_max;  // the closed form holds between these α, degrees
};

class LoadSweep : public testing::TestWithParam<LoadSweepCase> {};

TEST_P(LoadSweep, EveryPointIsTheSteadyState) {
  const LoadSweepCase& c = GetParam();
  sim::FormTexts form;
  form.rload = c.r;
  form.lload = c.l;
  form.eload = c.e;
  const study::Characteristic ch = study::sweep(c.type, form);
  const double vm = 230 * std::numbers::sqrt2, pi = std::numbers::pi;
  const double r = std::stod(c.r), e = std::stod(c.e);
  std::size_t checked = 0;
  for (const study::CharacteristicPoint& p : ch.points) {
    if (p.x > c.alpha_max) break;
    if (p.x < c.alpha_min) continue;
    ASSERT_TRUE(p.error.empty()) << p.error;
    const double a = p.x * pi / 180;
    if (c.type == sim::full_wave) {
      const double vdc = 2 * vm * std::cos(a) / pi;
      EXPECT_NEAR(p.v_mean, vdc, 1e-6 * vm) << "alpha " << p.x;
      EXPECT_NEAR(p.i_mean, (vdc - e) / r, 1e-6 * vm / r) << "alpha " << p.x;
    } else {
      EXPECT_NEAR(p.v_rms, 230, 1e-6 * 230) << "alpha " << p.x;
      EXPECT_NEAR(p.fundamental, vm, 1e-3 * vm) << "alpha " << p.x;
      EXPECT_LT(p.thd, 1e-3) << "alpha " << p.x;
    }
    ++checked;
  }
  EXPECT_GT(checked, 20u);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, LoadSweep,
    testing::Values(
        // θ = atan(2π 50 × 2 / 10) = 89.1°: continuous for α below it.
        LoadSweepCase{"bridge_L_2H", sim::full_wave, "10", "2000", "0", 0, 80},
        // With E = 100 V: no thyristor fires below asin(E / Vm) = 17.9°;
        // above it, continuous while Idc stays well above 0.
        LoadSweepCase{"bridge_with_emf", sim::full_wave, "2", "500", "100", 18, 60},
        // τ = 0.2 s, ten periods; θ = 89.1°.
        LoadSweepCase{"regulator_long_tau", sim::ac_regulator, "1", "200", "0", 0, 85}),
    CaseName());

TEST(Sweep, AFormThatFailsGivesPointsThatSaySo) {
  sim::FormTexts form;
  form.freq = "0";
  const study::Characteristic ch = study::sweep(sim::half_wave, form);
  ASSERT_FALSE(ch.points.empty());
  EXPECT_NE(ch.points[10].error.find("0 Hz"), std::string::npos);
  EXPECT_TRUE(std::isnan(ch.points[10].v_mean));
}

}  // namespace
