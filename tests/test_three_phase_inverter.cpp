// The three-phase PWM inverter against the textbooks' closed forms: the
// fundamentals of its pole and line voltages in the linear range, with
// injection and at six-step, the missing zero sequence, the six-step
// harmonics, and its R-L load's currents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <string>
#include <utility>

#include "analysis/harmonics.h"
#include "sim/converter.h"
#include "sim/simulate.h"
#include "sim/three_phase_inverter.h"
#include "sim_helpers.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double vdc = 600, f = 50;
const double sqrt3 = std::sqrt(3.0);

enum Slot { carrier = 1, ref_a, ref_b, ref_c, zero, pole_a, pole_b, pole_c, v_ab, v_an, i_a, i_b };

sim::FormTexts form(const char* modulation, double m, double fc, double l_mh = 0,
                    double simtime = 0.04) {
  sim::FormTexts t;
  t.peamp = sim::number(vdc);
  t.freq = sim::number(f);
  t.m = sim::number(m);
  t.sf = sim::number(fc);
  t.rload = "10";
  t.lload = sim::number(l_mh);
  t.simtime = sim::number(simtime);
  t.modulation = modulation;
  return t;
}

// The spectrum of a stored line over the run's whole periods.
analysis::Spectrum spectrum(const sim::SimState& run, int slot) {
  const analysis::Spectrum s = analysis::harmonics(*run.amplitude(slot), run.step, run.f1, 0, 60);
  EXPECT_EQ(s.code, analysis::SpectrumError::none) << s.error;
  return s;
}

double rms_fundamental(const analysis::Spectrum& s) { return s.amplitude(1) / std::numbers::sqrt2; }

struct Linear {
  const char* modulation;
  double m;
};

class ThreePhaseLinear : public ::testing::TestWithParam<Linear> {};

// In the linear range the pole voltage's fundamental peak is m V_dc / 2
// about V_dc / 2, and the line voltage's RMS fundamental (√3 / 2√2) m V_dc,
// whatever zero sequence is added; the injected ones reach m = 2/√3.
TEST_P(ThreePhaseLinear, FundamentalsAreTheClosedForms) {
  const Linear c = GetParam();
  // A carrier ratio of 99, an odd multiple of 3: every period alike.
  const sim::SimState run = convsim_test::simulated(7, form(c.modulation, c.m, 99 * f));
  const analysis::Spectrum pole = spectrum(run, pole_a);
  EXPECT_NEAR(pole.dc, vdc / 2, 2e-3 * vdc);
  EXPECT_NEAR(pole.amplitude(1), c.m * vdc / 2, 2e-3 * vdc);
  const analysis::Spectrum line = spectrum(run, v_ab);
  EXPECT_NEAR(rms_fundamental(line), sqrt3 / (2 * std::numbers::sqrt2) * c.m * vdc, 2e-3 * vdc);
  // v_bc, which the figure does not draw, is v_ab a third of a period on.
  const sim::ConverterSpec& inverter = sim::known_converter(7);
  ASSERT_EQ(inverter.derived.front().name, "LINE VOLTAGE BC");
  const sim::Waveform bc = inverter.derived.front().compute(run, 0, run.time->size(), {});
  const analysis::Spectrum other = analysis::harmonics(bc, run.step, run.f1, 0, 60);
  EXPECT_NEAR(rms_fundamental(other), rms_fundamental(line), 2e-3 * vdc);
  EXPECT_NEAR(std::remainder(other.h[1].phase - line.h[1].phase + 2 * pi / 3, 2 * pi), 0, 1e-2);
  // No zero sequence reaches the load: the line and phase voltages have no
  // triplen harmonics, though the poles of the injected ones do.
  const analysis::Spectrum phase = spectrum(run, v_an);
  for (std::size_t h : {3u, 9u, 15u}) {
    EXPECT_NEAR(line.amplitude(h), 0, 2e-3 * vdc) << h;
    EXPECT_NEAR(phase.amplitude(h), 0, 2e-3 * vdc) << h;
  }
  EXPECT_NEAR(phase.amplitude(1), c.m * vdc / 2, 2e-3 * vdc);
  if (std::string(c.modulation) == "third-harmonic") {
    EXPECT_NEAR(pole.amplitude(3), c.m * vdc / 12, 2e-3 * vdc);
  }
}

INSTANTIATE_TEST_SUITE_P(Modulations, ThreePhaseLinear,
                         ::testing::Values(Linear{"sine", 0.5}, Linear{"sine", 1.0},
                                           Linear{"third-harmonic", 0.8},
                                           Linear{"third-harmonic", 1.15}, Linear{"min-max", 1.0},
                                           Linear{"min-max", 1.15}));

// Beyond the linear range the sinusoidal modulation falls short of the
// linear law; the injected ones keep it up to 2/√3 (tested above).
TEST(ThreePhaseInverter, SinusoidalOvermodulationFallsShortOfTheLinearLaw) {
  const sim::SimState run = convsim_test::simulated(7, form("sine", 1.15, 99 * f));
  const double linear = sqrt3 / (2 * std::numbers::sqrt2) * 1.15 * vdc;
  EXPECT_LT(rms_fundamental(spectrum(run, v_ab)), linear - 5e-3 * vdc);
}

// Six-step: v_ab's RMS fundamental is (√6/π) V_dc, and v_an has only the
// 6k ± 1 harmonics, each 1/h of the fundamental. m and f_c are not read.
TEST(ThreePhaseInverter, SixStepHasTheSixPulseHarmonics) {
  const sim::SimState run = convsim_test::simulated(7, form("six-step", 0.3, 0));
  EXPECT_NEAR(rms_fundamental(spectrum(run, v_ab)), std::sqrt(6.0) / pi * vdc, 1e-3 * vdc);
  const analysis::Spectrum phase = spectrum(run, v_an);
  const double v1 = phase.amplitude(1);
  EXPECT_NEAR(v1, 2 / pi * vdc, 1e-3 * vdc);
  for (std::size_t h = 2; h <= 40; ++h) {
    const bool six_pulse = h % 6 == 1 || h % 6 == 5;
    // The 60° steps fall between samples: a few thousandths of V_1.
    EXPECT_NEAR(phase.amplitude(h), six_pulse ? v1 / static_cast<double>(h) : 0.0, 3e-3 * v1) << h;
  }
}

// Six-step at 50 Hz puts phase a's zero crossings on the grid (t = 0 and
// T/2): each reference that ties at 0 goes the way it crosses, so every leg
// is up for exactly half the samples of each period and the line voltage's
// mean over a period is exactly 0.
TEST(ThreePhaseInverter, SixStepLegsAreUpForHalfOfEachPeriod) {
  const sim::SimState run = convsim_test::simulated(7, form("six-step", 0.3, 0, 0, 0.06));
  const auto per_period = static_cast<std::size_t>(std::lround(1 / (f * run.step)));
  ASSERT_GE(run.time->size(), 3 * per_period);
  for (int leg = 0; leg < 3; ++leg) {
    const auto& p = *run.amplitude(pole_a + leg);
    for (std::size_t k = 0; k < 3; ++k) {
      const auto up =
          std::count(p.begin() + static_cast<std::ptrdiff_t>(k * per_period),
                     p.begin() + static_cast<std::ptrdiff_t>((k + 1) * per_period), vdc);
      EXPECT_EQ(static_cast<std::size_t>(up), per_period / 2) << leg << " " << k;
    }
  }
  const auto& a = *run.amplitude(pole_a);
  EXPECT_EQ(a[per_period / 2 - 1], vdc);  // up to the crossing at T/2
  EXPECT_EQ(a[per_period / 2], 0.0);      // down from it
}

// The carrier starts at its negative peak and is a triangle between −1 and
// +1; a leg is up exactly while its reference is at or above it; the phase
// voltages of the isolated neutral sum to 0 and take only the levels 0,
// ±V_dc/3 and ±2V_dc/3.
TEST(ThreePhaseInverter, LegsFollowTheCarrierRule) {
  const double fc = 1050;
  const sim::SimState run = convsim_test::simulated(7, form("min-max", 0.9, fc, 0, 0.02));
  const auto& c = *run.amplitude(carrier);
  EXPECT_DOUBLE_EQ(c[0], -1);
  const auto half = static_cast<std::size_t>(std::lround(1 / (2 * fc) / run.step));
  EXPECT_NEAR(c[half], 1, 1e-2);
  for (int leg = 0; leg < 3; ++leg) {
    const auto& r = *run.amplitude(ref_a + leg);
    const auto& p = *run.amplitude(pole_a + leg);
    for (std::size_t i = 0; i < c.size(); i += 7) {
      ASSERT_EQ(p[i], r[i] >= c[i] ? vdc : 0.0) << leg << " " << i;
    }
  }
  const auto& a = *run.amplitude(pole_a);
  const auto& b = *run.amplitude(pole_b);
  const auto& cc = *run.amplitude(pole_c);
  const auto& van = *run.amplitude(v_an);
  for (std::size_t i = 0; i < van.size(); i += 5) {
    const double vbn = (2 * b[i] - a[i] - cc[i]) / 3, vcn = (2 * cc[i] - a[i] - b[i]) / 3;
    ASSERT_NEAR(van[i] + vbn + vcn, 0, 1e-9 * vdc);
    const double level = van[i] / (vdc / 3);
    ASSERT_NEAR(level, std::round(level), 1e-9) << i;
    ASSERT_LE(std::fabs(level), 2.0);
  }
}

// The R-L load: the fundamental current is the fundamental phase voltage
// over |Z| = √(R² + (ωL)²), lagging by atan(ωL / R); a run started in the
// steady state is where a run from rest settles; the power into R is what
// the phase voltages deliver; the phases are alike, a third of a period apart.
TEST(ThreePhaseInverter, LoadCurrentsAreTheImpedancesResponse) {
  const double r = 10, l = 0.02, w = 2 * pi * f;
  sim::FormTexts steady = form("sine", 0.8, 99 * f, l * 1000, 0.04);
  steady.steady = true;
  const sim::SimState run = convsim_test::simulated(7, steady);
  ASSERT_TRUE(run.load);
  const analysis::Spectrum i = spectrum(run, i_a);
  const analysis::Spectrum v = spectrum(run, v_an);
  const double z = std::hypot(r, w * l);
  EXPECT_NEAR(i.amplitude(1), 0.8 * vdc / 2 / z, 2e-3 * (vdc / 2 / z));
  EXPECT_NEAR(std::remainder(v.h[1].phase - i.h[1].phase - std::atan2(w * l, r), 2 * pi), 0, 2e-3);

  const sim::SimState rest = convsim_test::simulated(7, form("sine", 0.8, 99 * f, l * 1000, 0.2));
  // τ = 2 ms: after 0.18 s from rest, e^-90 of the start is left.
  const auto& a = *run.amplitude(i_a);
  const auto& b = *rest.amplitude(i_a);
  for (std::size_t k = 0; k < 20000; k += 37) {
    ASSERT_NEAR(a[k], b[180000 + k], 1e-9 * vdc / r) << k;
  }
  const sim::SteadyState& st = run.load->steady;
  EXPECT_NEAR(st.p_r, st.p_load, 1e-3 * st.p_r);
  EXPECT_GT(st.power_factor, 0);
  EXPECT_LT(st.power_factor, r / z + 0.02);
  // Phase b's current is phase a's a third of a period later.
  const auto& ib = *run.amplitude(i_b);
  const std::size_t third = 20000 / 3;
  for (std::size_t k = 0; k < 10000; k += 97) {
    ASSERT_NEAR(ib[k + third], a[k], 0.02 * vdc / 2 / z) << k;
  }
}

// A resistor alone draws V_an / R: its power factor is 1, its power
// 3 V_an,rms² / R.
TEST(ThreePhaseInverter, ResistiveSteadyStateIsOhmsLaw) {
  sim::Settings in;
  in.v = vdc;
  in.f1 = f;
  in.m1 = 0.5;
  in.f2 = 99 * f;
  in.r = 10;
  in.modulation = sim::Modulation::six_step;
  const auto result = sim::steady_of(7, in);
  ASSERT_TRUE(result);
  const sim::SteadyState& st = result->steady;
  // Six-step: v_an,rms = (√2 / 3) V_dc.
  EXPECT_NEAR(st.v_rms, std::numbers::sqrt2 / 3 * vdc, 1e-3 * vdc);
  EXPECT_NEAR(st.i_rms, st.v_rms / 10, 1e-9 * vdc);
  EXPECT_NEAR(st.power_factor, 1, 1e-12);
  EXPECT_NEAR(st.p_r, 3 * st.v_rms * st.v_rms / 10, 1e-6 * st.p_r);
}

// What it refuses, naming the entry at fault: no output frequency, no
// carrier while one is read, a modulation it does not know.
TEST(ThreePhaseInverter, RefusesNamingTheEntry) {
  sim::FormTexts no_f = form("sine", 0.8, 1050);
  no_f.freq = "0";
  const std::pair<sim::FormTexts, const char*> cases[] = {
      {no_f, "freq"},
      {form("sine", 0.8, 0), "sf"},
      {form("space-vector", 0.8, 1050), "modulation"}};
  for (const auto& [texts, entry] : cases) {
    sim::SimState state;
    const sim::Outcome out = sim::simulate(state, 7, texts);
    EXPECT_EQ(out.kind, sim::Outcome::failed) << entry;
    EXPECT_EQ(out.entry, entry) << out.error;
  }
  // Six-step reads no carrier.
  sim::SimState state;
  EXPECT_EQ(sim::simulate(state, 7, form("six-step", 0.8, 0)).kind, sim::Outcome::completed);
}

// The Spectrum panel's note: a carrier ratio that is not an odd multiple of
// 3 makes the legs' patterns differ.
TEST(ThreePhaseInverter, NotesAnAsynchronousCarrier) {
  const sim::ConverterSpec& c = sim::known_converter(7);
  sim::Settings in;
  in.f1 = 50;
  for (double fc : {1050.0, 4950.0, 150.0}) {
    in.f2 = fc;
    EXPECT_EQ(c.spectrum_note(in), "") << fc;
  }
  for (double fc : {1000.0, 900.0, 1075.0}) {
    in.f2 = fc;
    EXPECT_NE(c.spectrum_note(in), "") << fc;
  }
  in.modulation = sim::Modulation::six_step;
  EXPECT_EQ(c.spectrum_note(in), "");
}

TEST(ThreePhaseInverter, ItIsOneOfTheConverters) {
  const sim::ConverterSpec& c = sim::known_converter(7);
  EXPECT_STREQ(c.key, "three-phase-inverter");
  EXPECT_STREQ(c.label, "Three Phase PWM Inverter");
  EXPECT_EQ(sim::converter(std::string_view("three-phase-inverter")), &c);
  // The characteristic's curve: 0.6124 m per unit, linear to 1 or 2/√3,
  // and 0.7797 at six-step.
  sim::Settings in;
  EXPECT_NEAR(c.control.closed_form(in, 1), 0.6124, 1e-4);
  EXPECT_TRUE(std::isnan(c.control.closed_form(in, 1.1)));
  in.modulation = sim::Modulation::min_max;
  EXPECT_NEAR(c.control.closed_form(in, 2 / sqrt3), 0.7071, 1e-4);
  in.modulation = sim::Modulation::six_step;
  EXPECT_NEAR(c.control.closed_form(in, 0.2), 0.7797, 1e-4);
}

// The steady state covers a period of the circuit: the fewest output
// periods that hold whole carrier periods, whether the carrier is slower
// than the output or f_c / f is not whole. Its figures are those of a run
// from rest once it has settled (τ = 1 ms), over that period's last span;
// its period is the one worked out by hand.
struct CircuitCase {
  const char* name;
  double fc;
  double period;  // s: p / f, the fewest p with p f_c / f whole
};

class InverterCircuitPeriod : public ::testing::TestWithParam<CircuitCase> {};

TEST_P(InverterCircuitPeriod, SteadyStateIsWhereARunSettles) {
  const CircuitCase& c = GetParam();
  const double settle = 0.03;  // 30 τ
  const sim::SimState rest =
      convsim_test::simulated(7, form("sine", 0.8, c.fc, 10, settle + c.period));
  ASSERT_TRUE(rest.load);
  const sim::SteadyState& st = rest.load->steady;
  EXPECT_NEAR(st.period, c.period, 1e-12);
  EXPECT_TRUE(st.exact);
  // The run's last period, sample by sample.
  const auto& i = *rest.amplitude(i_a);
  const std::size_t n = i.size(), p = static_cast<std::size_t>(std::llround(c.period / 1e-6));
  double sum2 = 0;
  for (std::size_t k = n - p; k < n; ++k) sum2 += i[k] * i[k];
  const double rms = std::sqrt(sum2 / static_cast<double>(p));
  EXPECT_GT(rms, 1);
  EXPECT_NEAR(st.i_rms, rms, 1e-6 * rms);

  // Started in the steady state, a period later it is where it started.
  sim::FormTexts steady = form("sine", 0.8, c.fc, 10, c.period + 1e-4);
  steady.steady = true;
  const sim::SimState run = convsim_test::simulated(7, steady);
  const auto& j = *run.amplitude(i_a);
  for (std::size_t k = 0; k < 100; k += 7) EXPECT_NEAR(j[k + p], j[k], 1e-9 * rms) << k;
}

INSTANTIATE_TEST_SUITE_P(Carriers, InverterCircuitPeriod,
                         ::testing::Values(CircuitCase{"OneHertz", 1, 1},
                                           CircuitCase{"SlowerThanTheOutput", 5, 0.2},
                                           CircuitCase{"HalfTheOutput", 25, 0.04},
                                           CircuitCase{"NotWhole", 1025, 0.04}),
                         [](const auto& c) { return std::string(c.param.name); });

// A carrier with no common period with the output within reach (the form
// takes whole frequencies, whose common period is at most a second; the
// model takes any) has no steady state to find: refused, naming the
// switching frequency.
TEST(ThreePhaseInverter, RefusesACarrierWithNoCommonPeriod) {
  sim::InverterInput in;
  in.vdc = vdc;
  in.f = f;
  in.m = 0.8;
  in.fc = 1000.0001;  // f_c / f = 20.000002: a common period of 10 000 s
  in.tt = 0.04;
  const sim::Load load{10, 0.01, 0};
  try {
    (void)sim::three_phase_inverter(in, &load, true);
    ADD_FAILURE() << "no refusal";
  } catch (const sim::EntryFault& e) {
    EXPECT_STREQ(e.entry, "sf");
    EXPECT_NE(std::string(e.what()).find("no common period"), std::string::npos) << e.what();
  }
  EXPECT_THROW((void)sim::inverter_steady_state(in, load), sim::EntryFault);
}

// With R next to nothing the load is an inductor: the current's fundamental
// is the phase voltage's over ωL, and where the period's mean voltage is 0
// (f_c / f an odd multiple of 3) its mean is 0, not rounding noise over R.
TEST(ThreePhaseInverter, ANearlyLosslessLoadIsAnInductor) {
  const double l = 0.01, w = 2 * pi * f;
  for (const char* r : {"1e-14", "1e-307"}) {
    SCOPED_TRACE(r);
    sim::FormTexts t = form("sine", 0.8, 21 * f, l * 1000, 0.04);
    t.rload = r;
    t.steady = true;
    const sim::SimState run = convsim_test::simulated(7, t);
    const analysis::Spectrum i = spectrum(run, i_a);
    const double peak = 0.8 * vdc / 2 / (w * l);
    EXPECT_NEAR(i.amplitude(1), peak, 2e-3 * peak);
    EXPECT_NEAR(i.dc, 0, 1e-6 * peak);
    EXPECT_NEAR(run.load->steady.i_rms, peak / std::numbers::sqrt2, 1e-2 * peak);
  }
}

}  // namespace
