#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "analysis/harmonics.h"
#include "case_name.h"
#include "sim/waveforms.h"
#include "sim_helpers.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double vrms = 230, vm = vrms * std::numbers::sqrt2;

analysis::Spectrum of(const sim::Series& s, double step, double f1, std::size_t max_order = 0) {
  return analysis::harmonics(*s, step, f1, 0, max_order);
}

// The load voltage of a phase-controlled converter, three supply periods.
sim::Waveforms load(int type, double alpha, double f1 = 50) {
  return sim::phase_control(convsim_test::second_half(type), vrms, f1, alpha, 3 / f1);
}

struct RectifierCase {
  const char* name;
  int type;
  double alpha;  // degrees
};

class Rectifier : public testing::TestWithParam<RectifierCase> {};

// Fourier series of the rectifier outputs for a supply of peak Vm, fired at
// a (radians), with the supply frequency as the fundamental:
//   half-wave: DC = Vm (1 + cos a) / (2 pi); at a = 0 also V1 = Vm / 2,
//              V_n = 2 Vm / (pi (n^2 - 1)) for even n, 0 for odd n >= 3;
//   full-wave: DC = Vm (1 + cos a) / pi; at a = 0 V_n = 4 Vm / (pi (n^2 - 1))
//              for even n, 0 for every odd n (its period is half the supply's).
TEST_P(Rectifier, MatchesTheFourierSeries) {
  const auto& c = GetParam();
  const auto w = load(c.type, c.alpha);
  const auto s = of(w.amplitude(3), sim::phase_control_step, 50, 40);
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_EQ(s.periods, 3);
  EXPECT_FALSE(s.windowed);
  const double a = c.alpha * pi / 180;
  // One 10 us sample at a switching edge moves an average by about vm / 2000.
  const double tol = vm / 1000;
  const double half = c.type == 1 ? 2 : 1;  // the half-wave's DC is half the full-wave's
  EXPECT_NEAR(s.dc, vm * (1 + std::cos(a)) / (half * pi), tol);
  if (c.alpha != 0) return;
  for (int n = 1; n <= 20; ++n) {
    double expected = 0;
    if (n % 2 == 0) expected = (c.type == 1 ? 2 : 4) * vm / (pi * (n * n - 1));
    if (n == 1 && c.type == 1) expected = vm / 2;
    EXPECT_NEAR(s.amplitude(n), expected, tol) << "order " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rectifier,
    testing::Values(RectifierCase{"half_0", 1, 0}, RectifierCase{"half_45", 1, 45},
                    RectifierCase{"half_90", 1, 90}, RectifierCase{"full_0", 2, 0},
                    RectifierCase{"full_45", 2, 45}, RectifierCase{"full_90", 2, 90}),
    CaseName{});

// AC regulator: half-wave symmetric, so no DC and no even harmonic. Its
// fundamental, from the Fourier integral over the conduction from a to pi
// (and its mirror): a1 = -(Vm / pi) sin^2 a, b1 = (Vm / pi)(pi - a + sin(2a) / 2).
TEST(Regulator, FundamentalFromItsFourierIntegralAndNoEvenHarmonics) {
  for (double alpha : {0.0, 30.0, 45.0, 90.0, 135.0}) {
    SCOPED_TRACE(alpha);
    const double a = alpha * pi / 180;
    const auto w = load(4, alpha);
    const auto s = of(w.amplitude(3), sim::phase_control_step, 50, 40);
    ASSERT_TRUE(s.error.empty());
    const double a1 = -(vm / pi) * std::sin(a) * std::sin(a);
    const double b1 = (vm / pi) * (pi - a + std::sin(2 * a) / 2);
    const double tol = vm / 1000;
    EXPECT_NEAR(s.amplitude(1), std::hypot(a1, b1), tol);
    EXPECT_NEAR(s.dc, 0, tol);
    for (int n = 2; n <= 40; n += 2) EXPECT_NEAR(s.amplitude(n), 0, tol) << n;
    const auto m = analysis::merits(s, 40);
    ASSERT_TRUE(m.thd);
    if (alpha == 0) {
      EXPECT_NEAR(s.amplitude(1), vm, 1e-9 * vm);
      EXPECT_NEAR(*m.thd, 0, 1e-9);
      EXPECT_FALSE(m.form_factor) << "no DC: the form factor is undefined";
    } else {
      EXPECT_GT(*m.thd, 0.01);
    }
  }
}

// The inverter's output in per unit of the DC link, gate S1/S2 minus gate
// S3/S4: its fundamental is m at f1. The carrier is a sawtooth at 2 f2, so
// the first sideband group is centred on order 2 f2 / f1 = 40 for the
// defaults, with odd sidebands 40 +- 1, 3, 5, ... whose size falls off like
// Bessel functions of an argument that grows with m; for m <= 1 they are
// below 0.5 % of the DC link more than 15 orders from the centre. So below
// order 25 nothing exceeds 0.5 %, and no even order appears anywhere.
TEST(Inverter, FundamentalIsTheModulationIndexAndNothingBelowTheCarrierGroup) {
  for (double m1 : {0.5, 0.8, 1.0}) {
    SCOPED_TRACE(m1);
    const auto w = sim::sine_pwm(50, m1, 1000, 0.04);
    std::vector<double> out(w.time->size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = (*w.amplitude(4))[i] - (*w.amplitude(5))[i];
    }
    const auto s = analysis::harmonics(out, sim::sine_pwm_step, 50, 0, 0);
    ASSERT_TRUE(s.error.empty());
    EXPECT_NEAR(s.amplitude(1), m1, 0.01 * m1);
    for (int n = 2; n <= 24; ++n) EXPECT_LT(s.amplitude(n), 0.005) << "order " << n;
    for (int n = 2; n <= 90; n += 2) EXPECT_LT(s.amplitude(n), 0.005) << "order " << n;
    double group = 0;
    for (int n = 37; n <= 43; ++n) group = std::max(group, s.amplitude(n));
    EXPECT_GT(group, 0.1) << "the carrier group is where it should be";
  }
}

// The same waveform at 60 Hz: 1666.67 samples a period on the 10 us grid, so
// three periods (5000 samples) are analysed, and the amplitudes are those at 50 Hz.
TEST(Coherence, SixtyHertzGivesTheSameAmplitudesAsFifty) {
  const auto at50 = sim::phase_control(sim::SecondHalf::blocked, vrms, 50, 45, 0.1);
  const auto at60 = sim::phase_control(sim::SecondHalf::blocked, vrms, 60, 45, 0.1);
  const auto s50 = of(at50.amplitude(3), sim::phase_control_step, 50, 20);
  const auto s60 = of(at60.amplitude(3), sim::phase_control_step, 60, 20);
  ASSERT_TRUE(s50.error.empty() && s60.error.empty());
  EXPECT_EQ(s60.periods % 3, 0);
  EXPECT_FALSE(s60.windowed);
  EXPECT_EQ(s60.samples, static_cast<std::size_t>(s60.periods / 3 * 5000));
  for (int n = 0; n <= 20; ++n) EXPECT_NEAR(s60.amplitude(n), s50.amplitude(n), vm / 500) << n;
}

// A period of 2000.3 samples: no number of the seven periods on hand is a
// whole number of samples, so (from six periods on) a flat-top window is
// applied, and said; with five, the periods are taken as they are.
TEST(Coherence, WithoutAWholeNumberOfSamplesTheWindowIsSaid) {
  std::vector<double> v(2001 * 7);
  const double g1 = 1 / (2000.3 * sim::phase_control_step);
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = 3 + 2 * std::cos(2 * pi * g1 * static_cast<double>(i) * sim::phase_control_step);
  }
  const auto s = analysis::harmonics(v, sim::phase_control_step, g1, 0, 5);
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_TRUE(s.windowed);
  EXPECT_EQ(s.method, analysis::Method::flat_top);
  EXPECT_NEAR(s.amplitude(1), 2, 2e-3);
  EXPECT_NEAR(s.dc, 3, 1e-2);
  const auto five =
      analysis::harmonics(std::span(v).first(2001 * 5), sim::phase_control_step, g1, 0, 5);
  EXPECT_EQ(five.method, analysis::Method::plain);
  EXPECT_EQ(five.periods, 5);
  EXPECT_NEAR(five.amplitude(1), 2, 2e-3);
  EXPECT_NEAR(five.dc, 3, 1e-3);
}

// The buck chopper's load voltage, a pulse train of height V and duty D at
// sf: DC = D V and V_k = 2 V sin(pi k D) / (pi k) at k sf.
TEST(Chopper, LoadHarmonicsAreThoseOfAPulseTrain) {
  const double v = 100, d = 0.3, sf = 1000;
  const auto w = sim::buck_chopper(v, sf, d, 0.02);
  const auto s = of(w.amplitude(4), sim::dc_chopper_step, sf, 10);
  ASSERT_TRUE(s.error.empty());
  EXPECT_NEAR(s.dc, d * v, v / 1000);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_NEAR(s.amplitude(k), std::fabs(2 * v * std::sin(pi * k * d) / (pi * k)), v / 500) << k;
  }
  const auto m = analysis::merits(s, 0);
  ASSERT_TRUE(m.form_factor && m.ripple_factor);
  EXPECT_NEAR(*m.form_factor, 1 / std::sqrt(d), 0.01);  // V sqrt(D) / (D V)
  EXPECT_NEAR(*m.ripple_factor, std::sqrt(1 / d - 1), 0.01);
}

TEST(Harmonics, PhaseRefersToTimeZero) {
  std::vector<double> v(6000);
  const double step = 1e-5, t0 = 0.0123;
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = std::cos(2 * pi * 50 * (t0 + static_cast<double>(i) * step) + 0.7);
  }
  const auto s = analysis::harmonics(v, step, 50, t0, 3);
  EXPECT_NEAR(s.amplitude(1), 1, 1e-12);
  EXPECT_NEAR(s.h[1].phase, 0.7, 1e-9);
}

struct BadCase {
  const char* name;
  std::vector<double> values;
  double f1;
  const char* says;
};

class HarmonicsRefuse : public testing::TestWithParam<BadCase> {};

TEST_P(HarmonicsRefuse, WithAClearMessage) {
  const auto& c = GetParam();
  const auto s = analysis::harmonics(c.values, 1e-5, c.f1);
  EXPECT_NE(s.error.find(c.says), std::string::npos) << s.error;
  EXPECT_TRUE(s.h.empty());
  EXPECT_FALSE(analysis::merits(s, 40).thd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HarmonicsRefuse,
    testing::Values(BadCase{"empty", {}, 50, "no samples"},
                    BadCase{"less_than_a_period", std::vector<double>(1999, 1.0), 50,
                            "less than one whole period"},
                    BadCase{"zero_f1", std::vector<double>(4000, 1.0), 0, "0 Hz"},
                    BadCase{"nan_f1", std::vector<double>(4000, 1.0), NAN, "0 Hz"},
                    BadCase{"not_finite",
                            [] {
                              std::vector<double> v(4000, 1.0);
                              v[17] = INFINITY;
                              return v;
                            }(),
                            50, "not finite"}),
    CaseName{});

}  // namespace

namespace {

// The half-wave output at firing angle a (radians), Vm sin(theta) from a to
// pi and 0 elsewhere: its harmonic amplitudes from the Fourier integrals,
// (1 / pi) times the integrals of v cos(h theta) and v sin(h theta) over a
// period, by Simpson's rule on a fine grid of the conducting interval.
double half_wave_harmonic(double peak, double a, int h) {
  const int steps = 200000;
  const double dx = (pi - a) / steps;
  double re = 0, im = 0;
  for (int i = 0; i <= steps; ++i) {
    const double x = a + i * dx;
    const double w = (i == 0 || i == steps) ? 1 : (i % 2 ? 4 : 2);
    const double v = peak * std::sin(x);
    re += w * v * std::cos(h * x);
    im += w * v * std::sin(h * x);
  }
  re *= dx / 3;
  im *= dx / 3;
  return h == 0 ? re / (2 * pi) : std::hypot(re, im) / pi;
}

}  // namespace

// Two to four periods whose samples are no whole number of periods: the
// whole periods are analysed as they are, and every harmonic up to the
// fifth is within 0.5 % of the fundamental of its true value.
struct FewPeriods {
  std::string name;
  double f1;
  int periods;
};

class WholePeriodsAsTheyAre : public ::testing::TestWithParam<FewPeriods> {};

TEST_P(WholePeriodsAsTheyAre, MatchTheFourierIntegrals) {
  const FewPeriods& c = GetParam();
  const double a = pi / 4;
  const auto w =
      sim::phase_control(sim::SecondHalf::blocked, 230, c.f1, 45, (c.periods + 0.5) / c.f1);
  const auto s = analysis::harmonics(*w.amplitude(3), sim::phase_control_step, c.f1);
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_EQ(s.periods, c.periods);
  EXPECT_NE(s.method, analysis::Method::flat_top);
  const double h1 = half_wave_harmonic(vm, a, 1);
  EXPECT_NEAR(s.dc, half_wave_harmonic(vm, a, 0), 0.005 * h1);
  for (int h = 1; h <= 5; ++h) {
    EXPECT_NEAR(s.amplitude(h), half_wave_harmonic(vm, a, h), 0.005 * h1) << "order " << h;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WholePeriodsAsTheyAre,
                         ::testing::Values(FewPeriods{"f30_p2", 30, 2}, FewPeriods{"f30_p4", 30, 4},
                                           FewPeriods{"f45_p2", 45, 2}, FewPeriods{"f45_p3", 45, 3},
                                           FewPeriods{"f47_p2", 47, 2}, FewPeriods{"f47_p3", 47, 3},
                                           FewPeriods{"f47_p4", 47, 4}, FewPeriods{"f55_p3", 55, 3},
                                           FewPeriods{"f70_p2", 70, 2},
                                           FewPeriods{"f70_p4", 70, 4}),
                         CaseName());
