// The control characteristic against the textbooks' curves for a resistive
// load, point by point.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "case_name.h"
#include "sim/converter.h"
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
  const study::Characteristic ch = study::sweep(sim::known_converter(c.type), form);
  const study::ControlVariable cv = study::control_variable(sim::known_converter(c.type));
  ASSERT_EQ(ch.points.size(), cv.count());
  sim::Settings in;
  in.v = 230;
  for (std::size_t k = 0; k < ch.points.size(); ++k) {
    const study::CharacteristicPoint& p = ch.points[k];
    EXPECT_DOUBLE_EQ(p.x, cv.at(k));
    ASSERT_TRUE(p.error.empty()) << p.error;
    const double expected = study::closed_form(sim::known_converter(c.type), in, p.x);
    if (std::isnan(expected)) continue;
    EXPECT_NEAR(figure(c.type, p), expected, c.tolerance) << cv.entry << " = " << p.x;
    EXPECT_TRUE(std::isnan(p.i_mean));  // no load, no current
  }
  // Where nothing comes out (α = 180° for the rectifiers, D = 0 for the
  // chopper) rounding noise has no ripple factor.
  if (c.type == sim::half_wave || c.type == sim::full_wave) {
    EXPECT_TRUE(std::isnan(ch.points.back().ripple)) << ch.points.back().ripple;
    // And nothing is 0, not its rounding noise.
    EXPECT_EQ(ch.points.back().v_mean, 0);
    EXPECT_EQ(ch.points.back().v_rms, 0);
  }
  // An AC output's mean is 0 at every point, not noise.
  if (c.type == sim::ac_regulator) {
    for (const study::CharacteristicPoint& p : ch.points) EXPECT_EQ(p.v_mean, 0) << p.x;
  }
  if (c.type == sim::dc_chopper) {
    EXPECT_TRUE(std::isnan(ch.points.front().ripple));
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
  const study::Characteristic ch = study::sweep(sim::known_converter("full-wave"), form);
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
  const study::Characteristic ch = study::sweep(sim::known_converter(c.type), form);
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

// Each point is the steady state, so its figures are those of one period
// or of many: a form's span shorter than a period and one of many periods
// give the same curve, for every converter, at 50 and 60 Hz (where three
// periods are the fewest that are whole samples), with and without a load.
struct SpanCase {
  std::string name;
  int type;
  const char* freq;
  const char* lload;  // mH
};

class SweepSpan : public testing::TestWithParam<SpanCase> {};

TEST_P(SweepSpan, TheCurveIsTheSameWhateverTheFormsSpan) {
  const SpanCase& c = GetParam();
  sim::FormTexts form;
  form.freq = c.freq;
  form.lload = c.lload;
  form.simtime = "0.004";
  const study::Characteristic short_span = study::sweep(sim::known_converter(c.type), form);
  form.simtime = "0.1";
  const study::Characteristic long_span = study::sweep(sim::known_converter(c.type), form);
  ASSERT_EQ(short_span.points.size(), long_span.points.size());
  ASSERT_FALSE(short_span.points.empty());
  auto same = [](double a, double b, double scale) {
    return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= 1e-9 * scale;
  };
  for (std::size_t k = 0; k < short_span.points.size(); k += 7) {
    const study::CharacteristicPoint &p = short_span.points[k], &q = long_span.points[k];
    ASSERT_TRUE(p.error.empty()) << p.error;
    const double v = std::max(1.0, std::fabs(q.v_rms));
    EXPECT_TRUE(same(p.v_mean, q.v_mean, v)) << p.x << ": " << p.v_mean << " " << q.v_mean;
    EXPECT_TRUE(same(p.v_rms, q.v_rms, v)) << p.x << ": " << p.v_rms << " " << q.v_rms;
    EXPECT_TRUE(same(p.fundamental, q.fundamental, v)) << p.x;
    EXPECT_TRUE(same(p.thd, q.thd, 1)) << p.x;
    EXPECT_TRUE(same(p.ripple, q.ripple, 1)) << p.x;
    EXPECT_TRUE(same(p.i_mean, q.i_mean, std::max(1.0, std::fabs(q.i_mean)))) << p.x;
    EXPECT_TRUE(same(p.supply_pf, q.supply_pf, 1)) << p.x;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, SweepSpan,
                         testing::Values(SpanCase{"half_wave", sim::half_wave, "50", "0"},
                                         SpanCase{"half_wave_60Hz_L", sim::half_wave, "60", "20"},
                                         SpanCase{"full_wave_L", sim::full_wave, "50", "50"},
                                         SpanCase{"regulator_60Hz", sim::ac_regulator, "60", "0"},
                                         SpanCase{"inverter", sim::sine_pwm_inverter, "50", "0"},
                                         SpanCase{"chopper_L", sim::dc_chopper, "50", "5"},
                                         SpanCase{"bridge_L", sim::six_pulse_bridge, "50", "20"},
                                         SpanCase{"three_phase_inverter_L",
                                                  sim::three_phase_pwm_inverter, "50", "20"}),
                         CaseName());

TEST(Sweep, AFormThatFailsGivesPointsThatSaySo) {
  sim::FormTexts form;
  form.freq = "0";
  const study::Characteristic ch = study::sweep(sim::known_converter("half-wave"), form);
  ASSERT_FALSE(ch.points.empty());
  EXPECT_NE(ch.points[10].error.find("0 Hz"), std::string::npos);
  EXPECT_TRUE(std::isnan(ch.points[10].v_mean));
}

// A sweep is refused only where its points would run long: over whole
// steady periods the simulation time is not read; over the simulation time
// (a carrier that does not repeat every period) 2 million samples a point
// is the most.
TEST(Sweep, IsRefusedOnlyWherePointsRunLong) {
  sim::FormTexts form;
  form.simtime = "100";
  EXPECT_FALSE(
      study::sweep_refusal(sim::known_converter("half-wave"), form));  // 1000 samples a point
  form.sf = "1001";                                                    // 2 f_c / f = 40.04
  form.simtime = "1.9";
  EXPECT_FALSE(study::sweep_refusal(sim::known_converter("sine-pwm-inverter"), form));
  form.simtime = "3";
  const auto why = study::sweep_refusal(sim::known_converter("sine-pwm-inverter"), form);
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("would simulate 3000000 samples"), std::string::npos) << *why;
  form.sf = "1000";
  EXPECT_FALSE(study::sweep_refusal(sim::known_converter("sine-pwm-inverter"), form));
}

}  // namespace

namespace {

std::vector<std::string> keys_of(const std::vector<study::CharacteristicFigure>& figures) {
  std::vector<std::string> keys;
  for (const auto& f : figures) keys.push_back(f.key);
  return keys;
}

}  // namespace

// The figures a sweep offers follow what its points hold: the load's where
// there is a load, the supply's where an AC supply is drawn from, the
// distortion as THD for an AC output and as ripple for a DC one; a file
// names them by their labels.
TEST(CharacteristicFigures, FollowTheLoadAndTheSupply) {
  sim::FormTexts form;
  form.lload = "20";
  const study::Characteristic regulator = study::sweep(sim::known_converter("ac-regulator"), form);
  const auto figures = study::characteristic_figures(regulator);
  EXPECT_EQ(keys_of(figures),
            (std::vector<std::string>{"v_o_mean", "v_o_rms", "v_o_fundamental", "thd", "i_o_mean",
                                      "power_factor", "supply_power_factor", "supply_thd",
                                      "class_a_margin"}));
  const study::CharacteristicPoint& p = regulator.points.at(60);
  EXPECT_EQ(figures[3].value(p), p.thd * 100);
  EXPECT_EQ(figures[7].value(p), p.supply_thd * 100);
  EXPECT_EQ(figures[3].axis, "THD (%)");
  EXPECT_EQ(study::curve_figure(*regulator.converter), "v_o_rms");

  const study::Characteristic chopper =
      study::sweep(sim::known_converter("dc-chopper"), sim::FormTexts{});
  EXPECT_EQ(keys_of(study::characteristic_figures(chopper)),
            (std::vector<std::string>{"v_o_mean", "v_o_rms", "ripple"}));
  EXPECT_TRUE(study::characteristic_figures(study::Characteristic{}).empty());

  // A DC link feeds the inverter: no input power factor is worked out, so
  // none is offered (its chart would be empty).
  sim::FormTexts loaded;
  loaded.lload = "20";
  loaded.simtime = "0.02";
  const study::Characteristic inverter =
      study::sweep(sim::known_converter("three-phase-inverter"), loaded);
  EXPECT_EQ(keys_of(study::characteristic_figures(inverter)),
            (std::vector<std::string>{"v_o_mean", "v_o_rms", "v_o_fundamental", "thd"}));
}

namespace {

// A capacitance swept over decades: ten points a decade, each of three
// significant digits whose text is the number swept.
TEST(LogarithmicSweep, PointsSpreadOverDecades) {
  const study::ControlVariable cv = study::control_variable(sim::known_converter("diode-bridge-c"));
  ASSERT_TRUE(cv.log);
  ASSERT_EQ(cv.count(), 31u);
  EXPECT_EQ(cv.at(0), 10);
  EXPECT_EQ(cv.at(1), 12.6);
  EXPECT_EQ(cv.at(10), 100);
  EXPECT_EQ(cv.at(15), 316);
  EXPECT_EQ(cv.at(30), 10000);
  EXPECT_EQ(cv.text(1), "12.6");
  EXPECT_EQ(cv.nearest(13), 1u);
  EXPECT_EQ(cv.nearest(1e9), 30u);
  EXPECT_NEAR(cv.along(0.5), std::sqrt(10.0 * 10000), 1e-9);
}

// The diode bridges over C: the capacitor reaches the supply's peak (the
// highest line voltage's) in each; the ripple, the conduction and the mean's
// distance from that peak fall as C grows, and the supply current's peak
// rises; without C's charge the six-pulse output is (3√6/π) V.
TEST(CapacitorSweep, FollowsTheBridgesAsCGrows) {
  for (const char* key : {"diode-bridge-c", "three-phase-diode-bridge-c"}) {
    SCOPED_TRACE(key);
    sim::FormTexts form;
    form.rload = "100";
    const study::Characteristic ch = study::sweep(sim::known_converter(key), form);
    ASSERT_EQ(ch.points.size(), 31u);
    const bool six = std::string(key) != "diode-bridge-c";
    const double peak = 230 * std::numbers::sqrt2 * (six ? std::sqrt(3.0) : 1.0);
    for (std::size_t k = 0; k < ch.points.size(); ++k) {
      const study::CharacteristicPoint& p = ch.points[k];
      ASSERT_TRUE(p.error.empty()) << p.error;
      EXPECT_NEAR(p.v_max, peak, 1e-9 * peak) << p.x;
      EXPECT_NEAR(p.v_ripple, p.v_max - p.v_min, 1e-9 * peak);
      if (k == 0) continue;
      const study::CharacteristicPoint& q = ch.points[k - 1];
      // (While the six-pulse bridge conducts throughout, its output is the
      // envelope: the same at each C.)
      EXPECT_LE(p.v_ripple, q.v_ripple + 1e-9 * peak) << p.x;
      EXPECT_LE(p.conduction, q.conduction + 1e-9) << p.x;
      EXPECT_GE(p.v_mean, q.v_mean - 1e-9 * peak) << p.x;
      EXPECT_GE(p.i_s_peak, q.i_s_peak - 1e-9) << p.x;
    }
    EXPECT_LT(ch.points.back().v_ripple, ch.points.front().v_ripple / 10);
    if (six) {
      EXPECT_NEAR(ch.points.front().conduction, 60, 1e-9);
      const double envelope = 3 * std::sqrt(6.0) / std::numbers::pi * 230;
      EXPECT_NEAR(ch.points.front().v_mean, envelope, 1e-6 * envelope);
    }
  }
}

// The boost and buck-boost over D with a large C: the inductor's ripple is
// V D T / L at every point, CCM (K at or above K_crit) or not, and the mean
// output the ideal converter's law.
TEST(DcDcSweep, RippleAndLawAtEveryDutyRatio) {
  for (const char* key : {"boost", "buck-boost"}) {
    SCOPED_TRACE(key);
    sim::FormTexts form;
    form.peamp = "100";
    form.lload = "0.4";
    form.rload = "10";
    form.own["cload"] = "1e6";
    const sim::ConverterSpec& c = sim::known_converter(key);
    const study::Characteristic ch = study::sweep(c, form);
    const sim::Settings in = study::closed_form_settings(form);
    bool ccm = false, dcm = false;
    for (const study::CharacteristicPoint& p : ch.points) {
      ASSERT_TRUE(p.error.empty()) << p.error;
      const double rise = 100 * p.x * 1e-3 / 0.4e-3;
      EXPECT_NEAR(p.i_l_ripple, rise, 1e-9 * std::max(rise, 1.0)) << p.x;
      if (p.x == 0) continue;
      (p.k_ratio >= 1 ? ccm : dcm) = true;
      const double law = study::closed_form(c, in, p.x);
      EXPECT_NEAR(p.v_mean, law, 1e-3 * law) << p.x;
    }
    EXPECT_TRUE(ccm && dcm);
  }
}

}  // namespace
