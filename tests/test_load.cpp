// The R-L-E load models against the textbooks' closed forms, the load
// equation itself, and the form's handling of the load's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stop_token>
#include <string>
#include <vector>

#include "case_name.h"
#include "sim/load.h"
#include "sim/simulate.h"
#include "sim_helpers.h"
#include "study/steady.h"

namespace {

using convsim_test::radians;
using convsim_test::simulated;
constexpr double pi = std::numbers::pi;

double degrees(double rad) { return rad * 180 / pi; }

// The current of a thyristor fired from rest at α into R-L-E on a supply
// vm sin(ωt), per the textbook's solution of L di/dt + R i + E = vm sin ωt
// with i(α) = 0:
//   i(φ) = (vm / Z) sin(φ - θ) - E / R - [(vm / Z) sin(α - θ) - E / R] e^{-(φ - α) / (ωτ)}
// with Z = √(R² + (ωL)²), θ = atan(ωL / R), τ = L / R, φ = ωt.
double textbook_current(double phi, double vm, double w, double a, double r, double l, double e) {
  const double z = std::hypot(r, w * l), theta = std::atan2(w * l, r), wt = w * l / r;
  return vm / z * std::sin(phi - theta) - e / r -
         (vm / z * std::sin(a - theta) - e / r) * std::exp(-(phi - a) / wt);
}

// β: the first zero of that current after α, by a fine scan and bisection,
// independent of the model's root finding.
double textbook_beta(double vm, double w, double a, double r, double l, double e) {
  auto i = [&](double phi) { return textbook_current(phi, vm, w, a, r, l, e); };
  double lo = a + 1e-6, step = 1e-4;
  while (i(lo + step) > 0) lo += step;
  double hi = lo + step;
  for (int k = 0; k < 200; ++k) {
    const double mid = (lo + hi) / 2;
    (i(mid) > 0 ? lo : hi) = mid;
  }
  return hi;
}

const double vm230 = 230 * std::numbers::sqrt2;
const double w50 = 2 * pi * 50;

// ---------------------------------------------------------------------------
// Half-wave rectifier: β solves i(β) = 0, and the mean load voltage is
// (1 / 2π) ∫ from α to β of vm sin φ dφ = vm (cos α - cos β) / (2π).

struct RlCase {
  std::string name;
  double alpha_deg, r, l, e;
};

class HalfWaveRl : public testing::TestWithParam<RlCase> {};

TEST_P(HalfWaveRl, ExtinctionAngleAndMeanMatchTheClosedForm) {
  const RlCase& c = GetParam();
  const sim::SteadyState s =
      sim::phase_steady_state(sim::SecondHalf::blocked, 230, 50, c.alpha_deg, {c.r, c.l, c.e});
  const double a = radians(c.alpha_deg);
  const double beta = textbook_beta(vm230, w50, a, c.r, c.l, c.e);
  ASSERT_TRUE(s.conducts);
  EXPECT_FALSE(s.continuous);
  EXPECT_NEAR(s.extinction, degrees(beta), 1e-9);
  EXPECT_NEAR(s.conduction, degrees(beta - a), 1e-9);
  // With E the load sees E while no current flows, from β to 2π + α.
  const double mean =
      (vm230 * (std::cos(a) - std::cos(beta)) + c.e * (2 * pi - (beta - a))) / (2 * pi);
  EXPECT_NEAR(s.v_mean, mean, 1e-9 * vm230);
  EXPECT_NEAR(s.i_mean, (s.v_mean - c.e) / c.r, 1e-9 * vm230 / c.r);
}

INSTANTIATE_TEST_SUITE_P(Cases, HalfWaveRl,
                         testing::Values(RlCase{"a45_R10_L50mH", 45, 10, 0.05, 0},
                                         RlCase{"a0_R10_L50mH", 0, 10, 0.05, 0},
                                         RlCase{"a90_R10_L10mH", 90, 10, 0.01, 0},
                                         RlCase{"a150_R1_L200mH", 150, 1, 0.2, 0},
                                         RlCase{"a60_R5_L20mH_E100", 60, 5, 0.02, 100},
                                         RlCase{"a30_R2_L0_E100", 30, 2, 0, 100}),
                         CaseName());

// A worked example as the textbooks give it, rounded: a half-wave rectifier
// (α = 0) on 120 V, 60 Hz into 100 Ω and 0.1 H conducts to β ≈ 201°, with
// an RMS current of about 0.80 A, 64.6 W in the resistor and a power factor
// of about 0.67.
TEST(HalfWaveRl, WorkedExample) {
  const sim::SteadyState s =
      sim::phase_steady_state(sim::SecondHalf::blocked, 120, 60, 0, {100, 0.1, 0});
  EXPECT_NEAR(s.extinction, 201, 0.5);
  EXPECT_NEAR(s.i_rms, 0.803, 0.001);
  EXPECT_NEAR(s.p_r, 64.6, 0.1);
  EXPECT_NEAR(s.power_factor, 0.67, 0.005);
}

// ---------------------------------------------------------------------------
// Bridge: in continuous conduction each pair passes half a sine from α to
// π + α, so Vdc = (1/π) ∫ vm sin φ dφ = 2 vm cos α / π whatever L and E, and
// Idc = (Vdc - E) / R. Fired from rest at α = θ the current is exactly the
// forced sinusoid, which dies at π + θ, just as the other pair fires: the
// boundary of continuous conduction is α = θ = atan(ωL / R).

TEST(BridgeRl, ContinuousMeanIsTwoVmCosAlphaOverPi) {
  // The last case has τ so long that the decay over a period rounds to 1.
  for (const RlCase& c :
       {RlCase{"", 30, 10, 0.1, 0}, RlCase{"", 0, 10, 0.1, 0}, RlCase{"", 45, 2, 0.05, 100},
        RlCase{"", 60, 1, 0.2, 50}, RlCase{"", 45, 10, 1e15, 50}}) {
    SCOPED_TRACE(c.alpha_deg);
    const sim::SteadyState s =
        sim::phase_steady_state(sim::SecondHalf::inverted, 230, 50, c.alpha_deg, {c.r, c.l, c.e});
    ASSERT_TRUE(s.continuous);
    const double vdc = 2 * vm230 * std::cos(radians(c.alpha_deg)) / pi;
    EXPECT_NEAR(s.v_mean, vdc, 1e-9 * vm230);
    EXPECT_NEAR(s.i_mean, (vdc - c.e) / c.r, 1e-9 * vm230 / c.r);
  }
}

TEST(BridgeRl, BoundaryOfContinuousConductionIsTheLoadAngle) {
  const double r = 10, l = 0.02;
  const double theta = degrees(std::atan(w50 * l / r));  // 32.14°
  const sim::SteadyState below =
      sim::phase_steady_state(sim::SecondHalf::inverted, 230, 50, theta - 0.05, {r, l, 0});
  const sim::SteadyState above =
      sim::phase_steady_state(sim::SecondHalf::inverted, 230, 50, theta + 0.05, {r, l, 0});
  EXPECT_TRUE(below.continuous);
  ASSERT_FALSE(above.continuous);
  ASSERT_TRUE(above.conducts);
  EXPECT_LT(above.conduction, 180);
  EXPECT_GT(above.conduction, 179.5);
}

// ---------------------------------------------------------------------------
// Regulator: each thyristor conducts from α to β (β from the same equation as
// the half-wave's), so V_rms² = (1/π) ∫ from α to β of vm² sin² φ dφ, i.e.
// V_rms = Vs √{[β - α + (sin 2α - sin 2β) / 2] / π}. Fired at or before θ,
// each takes over as the other's current dies, and the load sees the whole
// sine, its current (Vs √2 / Z) sin(ωt - θ).

TEST(RegulatorRl, RmsVoltageFollowsTheExtinctionAngle) {
  const double r = 10, l = 0.02;
  for (double alpha : {45.0, 90.0, 135.0}) {
    SCOPED_TRACE(alpha);
    const sim::SteadyState s =
        sim::phase_steady_state(sim::SecondHalf::passed, 230, 50, alpha, {r, l, 0});
    const double a = radians(alpha);
    const double b = textbook_beta(vm230, w50, a, r, l, 0);
    EXPECT_NEAR(s.extinction, degrees(b), 1e-9);
    const double rms = 230 * std::sqrt((b - a + (std::sin(2 * a) - std::sin(2 * b)) / 2) / pi);
    EXPECT_NEAR(s.v_rms, rms, 1e-9 * 230);
    EXPECT_NEAR(s.v_mean, 0, 1e-9 * 230);
  }
}

TEST(RegulatorRl, FiredBeforeTheLoadAngleItPassesTheWholeSine) {
  sim::FormTexts form;
  form.alpha = "20";  // θ = atan(2π 50 × 0.05 / 10) = 57.5°
  form.lload = "50";
  form.steady = true;
  const sim::SimState st = simulated(sim::ac_regulator, form);
  ASSERT_TRUE(st.load);
  EXPECT_TRUE(st.load->steady.continuous);
  EXPECT_NEAR(st.load->steady.v_rms, 230, 1e-9 * 230);
  const double z = std::hypot(10, w50 * 0.05), theta = std::atan2(w50 * 0.05, 10);
  EXPECT_NEAR(st.load->steady.i_rms, 230 / z, 1e-9 * 230 / z);
  const auto &t = *st.time, &in = *st.amplitude(2), &out = *st.amplitude(3), &i = *st.amplitude(4);
  for (std::size_t k = 0; k < t.size(); ++k) {
    ASSERT_EQ(out[k], in[k]) << k;
    ASSERT_NEAR(i[k], vm230 / z * std::sin(w50 * t[k] - theta), 1e-9 * vm230 / z) << k;
  }
}

// ---------------------------------------------------------------------------
// Chopper: with x the current at switch-on, the on-time gives
// i = I1 + (x - I1) e^{-t/τ}, I1 = (V - E) / R, the off-time
// i = -E/R + (y + E/R) e^{-t/τ}. Periodic (x at both ends) and continuous:
//   Imax = (V/R) (1 - e^{-dT/τ}) / (1 - e^{-T/τ}) - E/R
//   Imin = (V/R) (e^{dT/τ} - 1) / (e^{T/τ} - 1) - E/R
// and conduction is continuous while Imin > 0: the boundary is the duty
// ratio at which Imin = 0, d = (τ/T) ln(1 + (E/V) (e^{T/τ} - 1)).

struct ChopperCase {
  std::string name;
  double v, f, d, r, l, e;
};

class ChopperRl : public testing::TestWithParam<ChopperCase> {};

TEST_P(ChopperRl, ExtremesAndMeansMatchTheClosedForms) {
  const ChopperCase& c = GetParam();
  const sim::SteadyState s = sim::chopper_steady_state(c.v, c.f, c.d, {c.r, c.l, c.e});
  const double t = 1 / c.f, tau = c.l / c.r;
  const double imax = c.v / c.r * -std::expm1(-c.d * t / tau) / -std::expm1(-t / tau) - c.e / c.r;
  const double imin = c.v / c.r * std::expm1(c.d * t / tau) / std::expm1(t / tau) - c.e / c.r;
  ASSERT_GT(imin, 0);
  ASSERT_TRUE(s.continuous);
  EXPECT_NEAR(s.i_max, imax, 1e-9 * imax);
  EXPECT_NEAR(s.i_min, imin, 1e-9 * imax);
  EXPECT_NEAR(s.v_mean, c.d * c.v, 1e-9 * c.v);
  EXPECT_NEAR(s.i_mean, (c.d * c.v - c.e) / c.r, 1e-9 * imax);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChopperRl,
                         testing::Values(ChopperCase{"d50_tau1ms", 220, 1000, 0.5, 10, 0.01, 0},
                                         ChopperCase{"d25_E20", 220, 2000, 0.25, 1, 0.005, 20},
                                         ChopperCase{"d90_fast", 48, 20000, 0.9, 0.5, 0.0002, 10},
                                         // τ so long that e^{-T/τ} rounds to 1
                                         ChopperCase{"tau_1e14s", 220, 1000, 0.5, 10, 1e15, 20}),
                         CaseName());

TEST(ChopperRl, BoundaryOfContinuousConduction) {
  const double v = 220, f = 1000, r = 10, l = 0.001, e = 150;
  const double t = 1 / f, tau = l / r;
  const double d = tau / t * std::log(1 + e / v * std::expm1(t / tau));
  const sim::SteadyState above = sim::chopper_steady_state(v, f, d + 1e-3, {r, l, e});
  const sim::SteadyState below = sim::chopper_steady_state(v, f, d - 1e-3, {r, l, e});
  EXPECT_TRUE(above.continuous);
  ASSERT_FALSE(below.continuous);
  ASSERT_TRUE(below.conducts);
  // Just below the boundary the current dies just before the next switch-on.
  EXPECT_LT(below.extinction, t);
  EXPECT_GT(below.extinction, 0.97 * t);
  // While it is 0 the load sees E: mean = dV + E (T - t_x) / T.
  EXPECT_NEAR(below.v_mean, (d - 1e-3) * v + e * (t - below.extinction) / t, 1e-9 * v);
}

// A τ far below a period, even below the spacing of doubles at the instants
// of a period, leaves the resistive figures: the current follows v / R.
TEST(LoadSteadyState, TauBelowTheTimeResolutionIsResistive) {
  const double r = 1e16, l = 1e-3;  // τ = 1e-19 s
  const sim::SteadyState half =
      sim::phase_steady_state(sim::SecondHalf::blocked, 230, 50, 45, {r, l, 0});
  EXPECT_NEAR(half.v_mean, vm230 * (1 + std::cos(pi / 4)) / (2 * pi), 1e-9 * vm230);
  EXPECT_NEAR(half.i_mean * r, half.v_mean, 1e-6 * vm230);
  const sim::SteadyState chop = sim::chopper_steady_state(220, 1000, 0.3, {r, l, 0});
  EXPECT_NEAR(chop.v_mean, 0.3 * 220, 1e-9 * 220);
  EXPECT_NEAR(chop.i_mean * r, chop.v_mean, 1e-6 * 220);
  // τ² underflows to 0 here: the regulator fired at 0 passes the whole sine.
  const sim::SteadyState ac =
      sim::phase_steady_state(sim::SecondHalf::passed, 230, 50, 0, {1e200, 1e-3, 0});
  EXPECT_NEAR(ac.v_rms, 230, 1e-9 * 230);
  // And so are the waveforms, sample for sample (the supply's zeros, where
  // sin π rounds to ±4e-14, may read 0 once the current has died there).
  for (int type : {1, 2, 4, 5}) {
    SCOPED_TRACE(type);
    sim::FormTexts f;
    f.rload = "1e16";
    f.lload = "1";
    const sim::SimState plain = simulated(type, {});
    const sim::SimState loaded = simulated(type, f);
    ASSERT_TRUE(loaded.load);
    const int voltages = type == sim::dc_chopper ? 4 : 3;
    for (int k = 1; k <= voltages; ++k) {
      const sim::Waveform& want = *plain.amplitude(k);
      const sim::Waveform& got = *loaded.amplitude(k);
      ASSERT_EQ(got.size(), want.size());
      double worst = 0;
      for (std::size_t n = 0; n < want.size(); ++n)
        worst = std::max(worst, std::fabs(got[n] - want[n]));
      EXPECT_LT(worst, 1e-12 * vm230) << k;
    }
  }
}

// ---------------------------------------------------------------------------
// The waveforms: the load equation between switchings, the energy balance,
// and the steady state that the option starts from.

struct WaveCase {
  std::string name;
  int type;
  std::string alpha, lload, eload, rload, m, simtime;
};

class LoadWaveforms : public testing::TestWithParam<WaveCase> {
 protected:
  sim::FormTexts form(bool steady) const {
    const WaveCase& c = GetParam();
    sim::FormTexts f;
    f.alpha = c.alpha;
    f.lload = c.lload;
    f.eload = c.eload;
    f.rload = c.rload;
    f.m = c.m;
    f.simtime = c.simtime;
    f.steady = steady;
    return f;
  }
  int current_slot() const { return GetParam().type == sim::dc_chopper ? 5 : 4; }
  int voltage_slot() const { return GetParam().type == sim::dc_chopper ? 4 : 3; }
};

TEST_P(LoadWaveforms, CurrentSolvesTheLoadEquationBetweenSwitchings) {
  const sim::SimState st = simulated(GetParam().type, form(false));
  ASSERT_TRUE(st.load);
  const double r = st.load->load.r, l = st.load->load.l, e = st.load->load.e;
  const auto &v = *st.amplitude(voltage_slot()), &i = *st.amplitude(current_slot());
  const double h = st.step;
  const double scale = std::max(std::fabs(st.settings.v) * std::numbers::sqrt2, e);
  std::size_t checked = 0;
  for (std::size_t k = 1; k + 1 < v.size(); ++k) {
    // Away from switchings: the same voltage at both neighbours, current
    // flowing at all three.
    if (v[k - 1] != v[k] && st.s == sim::dc_chopper) continue;
    if (std::min({i[k - 1], i[k], i[k + 1]}) <= 0) continue;
    if (st.s != sim::dc_chopper &&
        (std::fabs(v[k + 1] - v[k]) > 0.05 * scale || std::fabs(v[k] - v[k - 1]) > 0.05 * scale)) {
      continue;
    }
    if (st.s == sim::dc_chopper && v[k + 1] != v[k]) continue;
    const double didt = (i[k + 1] - i[k - 1]) / (2 * h);
    ASSERT_NEAR(l * didt + r * i[k] + e, v[k], 1e-3 * scale) << "at sample " << k;
    ++checked;
  }
  EXPECT_GT(checked, v.size() / 10);
}

TEST_P(LoadWaveforms, SteadyStartRepeatsEveryPeriodAndBalancesItsEnergy) {
  const sim::SimState st = simulated(GetParam().type, form(true));
  ASSERT_TRUE(st.load);
  const auto &v = *st.amplitude(voltage_slot()), &i = *st.amplitude(current_slot());
  const std::size_t period = static_cast<std::size_t>(std::llround(1 / (st.f1 * st.step)));
  ASSERT_GT(v.size(), 2 * period);
  const sim::SteadyState& s = st.load->steady;
  const double scale = std::max(s.i_rms, 1e-3);
  for (std::size_t k = 0; k + period < i.size(); ++k) {
    if (v[k] != v[k + period]) continue;  // a switching a rounding error off the grid
    ASSERT_NEAR(i[k + period], i[k], 1e-8 * scale) << "at sample " << k;
  }
  // Over one period of samples, means agree with the exact ones to the
  // sampling's accuracy, and what the load takes goes into R and E.
  double vi = 0, ii = 0, im = 0, vm = 0;
  for (std::size_t k = 0; k < period; ++k) {
    vi += v[k] * i[k];
    ii += i[k] * i[k];
    im += i[k];
    vm += v[k];
  }
  const double n = static_cast<double>(period);
  EXPECT_NEAR(vm / n, s.v_mean, 2e-3 * std::max(s.v_rms, 1.0));
  EXPECT_NEAR(im / n, s.i_mean, 2e-3 * scale);
  const double r = st.load->load.r, e = st.load->load.e;
  EXPECT_NEAR(vi / n, r * ii / n + e * im / n, 3e-3 * std::max(s.p_load, 1.0));
  EXPECT_NEAR(s.p_load, s.p_r + s.p_e, 1e-9 * std::max(s.p_load, 1.0));
}

TEST_P(LoadWaveforms, FromRestItSettlesIntoTheSteadyState) {
  sim::FormTexts rest = form(false), steady = form(true);
  rest.simtime = steady.simtime = GetParam().type == sim::dc_chopper ? "0.05" : "0.6";
  const sim::SimState a = simulated(GetParam().type, rest);
  const sim::SimState b = simulated(GetParam().type, steady);
  const auto &ia = *a.amplitude(current_slot()), &ib = *b.amplitude(current_slot());
  const auto &va = *a.amplitude(voltage_slot()), &vb = *b.amplitude(voltage_slot());
  const double scale = std::max(b.load->steady.i_rms, 1e-3);
  const std::size_t n = ia.size(),
                    period = static_cast<std::size_t>(std::llround(1 / (a.f1 * a.step)));
  for (std::size_t k = n - period; k < n; ++k) {
    if (va[k] != vb[k]) continue;
    ASSERT_NEAR(ia[k], ib[k], 1e-6 * scale) << "at sample " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadWaveforms,
    testing::Values(WaveCase{"half_wave_RL", 1, "45", "50", "0", "10", "0.8", "0.06"},
                    WaveCase{"half_wave_RLE", 1, "60", "20", "100", "5", "0.8", "0.06"},
                    WaveCase{"bridge_continuous", 2, "30", "100", "0", "10", "0.8", "0.06"},
                    WaveCase{"bridge_discontinuous_E", 2, "60", "10", "150", "2", "0.8", "0.06"},
                    WaveCase{"regulator_RL", 4, "90", "50", "0", "10", "0.8", "0.06"},
                    WaveCase{"regulator_whole_sine", 4, "20", "50", "0", "10", "0.8", "0.06"},
                    WaveCase{"chopper_continuous", 5, "45", "10", "0", "10", "0.5", "0.01"},
                    WaveCase{"chopper_discontinuous_E", 5, "45", "1", "150", "10", "0.5", "0.01"}),
    CaseName());

// ---------------------------------------------------------------------------
// A firing at a tie: the device's forward voltage is exactly 0 and rising
// (α = 0 with no back-EMF, or E = Vm sin α below 90°). The current starts
// with no slope but a positive second derivative, L d²i/dt² = dv/dt > 0, so
// the device conducts. From rest, until β or the next firing, the current is
// the textbook's from α; in the steady state β (or continuous conduction)
// follows from the same equation.

struct TieCase {
  std::string name;
  int type;
  double v, f, alpha_deg, r, l;  // V RMS, Hz, degrees, Ω, H
  bool emf_tie;                  // E = Vm sin α; otherwise E = 0
};

std::vector<TieCase> tie_cases() {
  std::vector<TieCase> out;
  for (int type : {1, 2, 4}) {
    for (double f : {50.0, 60.0}) {
      for (double r : {1.0, 10.0, 100.0}) {
        for (double l : {0.001, 0.02, 0.5}) {
          out.push_back({"type" + std::to_string(type) + "_alpha0_f" + std::to_string(int(f)) +
                             "_R" + std::to_string(int(r)) + "_L" + std::to_string(int(l * 1000)) +
                             "mH",
                         type, 230, f, 0, r, l, false});
        }
      }
    }
  }
  for (int type : {1, 2}) {
    for (double alpha : {10.0, 30.0, 45.0, 60.0, 80.0}) {
      for (double l : {0.005, 0.05}) {
        for (double v : {120.0, 230.0}) {
          out.push_back({"type" + std::to_string(type) + "_emf_tie_alpha" +
                             std::to_string(int(alpha)) + "_L" + std::to_string(int(l * 1000)) +
                             "mH_V" + std::to_string(int(v)),
                         type, v, 50, alpha, 10, l, true});
        }
      }
    }
  }
  return out;
}

class FiringAtATie : public testing::TestWithParam<TieCase> {
 protected:
  double vm() const { return GetParam().v * std::numbers::sqrt2; }
  double w() const { return 2 * pi * GetParam().f; }
  double a() const { return radians(GetParam().alpha_deg); }
  double e() const { return GetParam().emf_tie ? vm() * std::sin(a()) : 0; }
  sim::Load load() const { return {GetParam().r, GetParam().l, e()}; }
};

TEST_P(FiringAtATie, FromRestTheCurrentIsTheTextbooksFromTheFiring) {
  const TieCase& c = GetParam();
  const sim::Waveforms wf = sim::phase_control_load(convsim_test::second_half(c.type), c.v, c.f,
                                                    c.alpha_deg, 3 / c.f, load(), false);
  const auto &t = *wf.time, &i = *wf.amplitude(4);
  const double beta = textbook_beta(vm(), w(), a(), c.r, c.l, e());
  const double scale = vm() / c.r;
  // Samples an eighth and a quarter of a period after the first firing, when
  // the current has not yet died and the next firing has not yet come.
  for (double after : {pi / 4, pi / 2}) {
    const double phi = a() + after;
    if (phi >= beta) continue;
    const auto k = static_cast<std::size_t>(std::llround(phi / w() / (t[1] - t[0])));
    const double expected = textbook_current(w() * t[k], vm(), w(), a(), c.r, c.l, e());
    ASSERT_GT(expected, 0);
    EXPECT_NEAR(i[k], expected, 1e-7 * scale) << "at " << degrees(w() * t[k]) << "°";
  }
  ASSERT_TRUE(wf.load);
  for (double tx : wf.load->extinctions) EXPECT_GT(tx, a() / w() + 1e-3 / c.f);
}

TEST_P(FiringAtATie, TheSteadyStateConductsAsTheClosedFormsSay) {
  const TieCase& c = GetParam();
  const sim::SteadyState s =
      sim::phase_steady_state(convsim_test::second_half(c.type), c.v, c.f, c.alpha_deg, load());
  ASSERT_TRUE(s.conducts);
  const double beta = textbook_beta(vm(), w(), a(), c.r, c.l, e());
  const double z = std::hypot(c.r, w() * c.l);
  if (c.type == sim::half_wave || (c.type == sim::full_wave && beta < a() + pi)) {
    ASSERT_FALSE(s.continuous);
    EXPECT_NEAR(s.extinction, degrees(beta), 1e-7);
  } else if (c.type == sim::full_wave) {
    // Continuous: each pair passes half a sine, Vdc = 2 Vm cos α / π.
    ASSERT_TRUE(s.continuous);
    EXPECT_NEAR(s.v_mean, 2 * vm() * std::cos(a()) / pi, 1e-9 * vm());
  } else {
    // The regulator fired at α = 0 <= θ passes the whole sine.
    ASSERT_TRUE(s.continuous);
    EXPECT_NEAR(s.v_rms, c.v, 1e-9 * c.v);
    EXPECT_NEAR(s.i_rms, c.v / z, 1e-9 * c.v / z);
  }
  EXPECT_GT(s.i_rms, 0);
  EXPECT_NEAR(s.p_load, s.p_r + s.p_e, 1e-9 * std::max(s.p_load, 1.0));
}

INSTANTIATE_TEST_SUITE_P(Cases, FiringAtATie, testing::ValuesIn(tie_cases()), CaseName());

TEST(FiringAtATie, TheFormsCaseOfE230At45DegreesConducts) {
  sim::FormTexts f;
  f.alpha = "45";
  f.eload = "230";
  f.lload = "50";
  for (bool steady : {false, true}) {
    f.steady = steady;
    for (int type : {1, 2}) {
      SCOPED_TRACE(type);
      const sim::SimState st = simulated(type, f);
      ASSERT_TRUE(st.load);
      EXPECT_TRUE(st.load->steady.conducts);
      EXPECT_GT(st.load->steady.conduction, 90);
      const auto& i = *st.amplitude(4);
      EXPECT_GT(*std::max_element(i.begin(), i.end()), 1);
    }
  }
}

// ---------------------------------------------------------------------------
// The form's load entries.

TEST(LoadForm, ResistiveLoadGivesExactlyTheResistiveWaveforms) {
  for (int type : {1, 2, 4, 5}) {
    SCOPED_TRACE(type);
    sim::FormTexts f;
    f.rload = "3.3";
    const sim::SimState plain = simulated(type, {});
    const sim::SimState loaded = simulated(type, f);
    EXPECT_FALSE(loaded.load);
    for (int k = 1; k <= plain.slotCount(); ++k) {
      if (!plain.amplitude(k)) {
        EXPECT_FALSE(loaded.amplitude(k)) << k;
        continue;
      }
      EXPECT_TRUE(*plain.amplitude(k) == *loaded.amplitude(k)) << k;
    }
  }
}

TEST(LoadForm, NoSimulationTimeGivesEmptyWaveforms) {
  // A time of 0 or less gives no samples, with a load as without one; the
  // steady state is still worked out from the form.
  for (const char* time : {"0", "-1"}) {
    for (int type : {1, 2, 4, 5}) {
      SCOPED_TRACE(std::string(time) + " s, type " + std::to_string(type));
      sim::FormTexts f;
      f.simtime = time;
      f.lload = "50";
      f.eload = "4";
      sim::SimState state;
      const sim::Outcome out = sim::simulate(state, type, f);
      ASSERT_EQ(out.kind, sim::Outcome::completed) << out.error;
      ASSERT_TRUE(state.load);
      EXPECT_TRUE(state.load->extinctions.empty());
      EXPECT_TRUE(sim::consistent(state));
      const int slot = type == sim::dc_chopper ? 5 : 4;
      ASSERT_TRUE(state.amplitude(slot));
      EXPECT_TRUE(state.amplitude(slot)->empty());
    }
  }
}

TEST(LoadForm, EntriesOutOfRangeFailAndNameTheirEntry) {
  struct Bad {
    std::string sim::FormTexts::*text;
    const char* value;
    const char* entry;
    const char* says;
  };
  const Bad cases[] = {
      {&sim::FormTexts::rload, "0", "rload", "must be above 0"},
      {&sim::FormTexts::rload, "-2", "rload", "must be above 0"},
      {&sim::FormTexts::rload, "inf", "rload", "not a finite number"},
      {&sim::FormTexts::lload, "-1", "lload", "must not be negative"},
      {&sim::FormTexts::lload, "nan", "lload", "not a finite number"},
      {&sim::FormTexts::eload, "-0.5", "eload", "must not be negative"},
      {&sim::FormTexts::eload, "ten", "eload", "not a number"},
      // A whole number written with an exponent or a point is one, but the
      // entry takes digits.
      {&sim::FormTexts::peamp, "1e307", "peamp", "\"1e307\" takes a whole number in digits alone"},
      {&sim::FormTexts::peamp, "230.0", "peamp", "takes a whole number in digits alone"},
      {&sim::FormTexts::peamp, "230.5", "peamp", "\"230.5\" is not a whole number"},
      // A decimal comma, as some desktops write numbers: the point is named.
      {&sim::FormTexts::lload, "5,5", "lload", "write the decimal separator as a point: \"5.5\""},
      {&sim::FormTexts::rload, "1,5e3", "rload", "as a point: \"1.5e3\""},
  };
  for (const Bad& c : cases) {
    for (int type : {1, 5}) {
      SCOPED_TRACE(std::string(c.entry) + " = " + c.value + ", type " + std::to_string(type));
      sim::SimState state = simulated(3);
      const sim::SimState before = state;
      sim::FormTexts f;
      f.*c.text = c.value;
      const sim::Outcome out = sim::simulate(state, type, f);
      ASSERT_EQ(out.kind, sim::Outcome::failed);
      EXPECT_EQ(out.entry, c.entry);
      EXPECT_NE(out.error.find(c.says), std::string::npos) << out.error;
      EXPECT_EQ(state.s, before.s);
      EXPECT_EQ(state.time, before.time);
      EXPECT_TRUE(state.amplitudes == before.amplitudes);
    }
  }
}

TEST(LoadForm, EntriesATypeDoesNotReadAreIgnored) {
  sim::FormTexts f;
  f.rload = "0";
  f.lload = "x";
  EXPECT_NO_THROW(simulated(sim::sine_pwm_inverter, f));
  sim::FormTexts g;
  g.eload = "-1";
  g.lload = "20";
  const sim::SimState st = simulated(sim::ac_regulator, g);
  ASSERT_TRUE(st.load);
  EXPECT_EQ(st.load->load.e, 0);
}

TEST(LoadForm, AFiringBelowTheBackEmfDoesNothing) {
  // α_min = asin(200 / 325.3) = 37.9°.
  sim::FormTexts f;
  f.eload = "200";
  f.lload = "10";
  f.alpha = "30";
  const sim::SimState off = simulated(sim::half_wave, f);
  EXPECT_NEAR(off.load->steady.alpha_min, degrees(std::asin(200 / vm230)), 1e-9);
  EXPECT_FALSE(off.load->steady.conducts);
  for (double x : *off.amplitude(4)) ASSERT_EQ(x, 0);
  for (double x : *off.amplitude(3)) ASSERT_EQ(x, 200);
  f.alpha = "45";
  const sim::SimState on = simulated(sim::half_wave, f);
  EXPECT_TRUE(on.load->steady.conducts);
  EXPECT_GT(*std::max_element(on.amplitude(4)->begin(), on.amplitude(4)->end()), 1);
}

TEST(LoadForm, BackEmfAboveThePeakIsSaid) {
  sim::FormTexts f;
  f.eload = "400";
  f.alpha = "0";
  sim::SimState state;
  const sim::Outcome out = sim::simulate(state, sim::full_wave, f);
  ASSERT_EQ(out.kind, sim::Outcome::completed);
  ASSERT_EQ(out.warnings.size(), 1u);
  EXPECT_NE(out.warnings[0].find("no thyristor can conduct"), std::string::npos);
  EXPECT_TRUE(state.load->steady.emf_blocks);
}

TEST(LoadForm, ASupplyTooFastForTheGridFails) {
  sim::FormTexts f;
  f.lload = "1";
  f.freq = "60000";
  sim::SimState state;
  const sim::Outcome out = sim::simulate(state, sim::half_wave, f);
  ASSERT_EQ(out.kind, sim::Outcome::failed);
  EXPECT_EQ(out.entry, "freq");
  EXPECT_EQ(state.s, sim::none);
}

TEST(LoadForm, DescriptionAndChangesNameTheLoad) {
  sim::FormTexts f;
  f.lload = "50";
  const sim::SimState st = simulated(sim::half_wave, f);
  EXPECT_NE(sim::describe(st).find("load 10 \u03a9, 50 mH, 0 V, from rest"), std::string::npos)
      << sim::describe(st);
  sim::FormTexts now = f;
  now.eload = "5";
  now.steady = true;
  EXPECT_EQ(sim::changed_entries(st, now),
            (std::vector<std::string>{"Back-EMF E in V", "Start in the steady state"}));
}

TEST(LoadForm, ACancelledRunLeavesTheStateAsItWas) {
  for (int type : {1, 5}) {
    SCOPED_TRACE(type);
    sim::SimState state = simulated(type, {});
    const sim::SimState before = state;
    sim::FormTexts f;
    f.lload = "20";
    f.simtime = "50";  // millions of samples
    std::stop_source stop;
    stop.request_stop();
    const sim::Outcome out = sim::simulate(state, type, f, {stop.get_token(), nullptr});
    EXPECT_EQ(out.kind, sim::Outcome::cancelled);
    EXPECT_EQ(state.time, before.time);
    EXPECT_TRUE(state.amplitudes == before.amplitudes);
    EXPECT_FALSE(state.load);
  }
}

// Values at the edges of what a double holds: each run ends (a hang fails
// the test by its time limit) and either gives finite waveforms or fails
// naming an entry of the load.
struct ExtremeCase {
  std::string name;
  int type;
  const char *r, *l, *e;  // Ω, mH, V
};

class ExtremeLoad : public testing::TestWithParam<ExtremeCase> {};

TEST_P(ExtremeLoad, EndsWithFiniteWaveformsOrNamesTheEntry) {
  const ExtremeCase& c = GetParam();
  for (bool steady : {false, true}) {
    SCOPED_TRACE(steady ? "steady" : "from rest");
    sim::FormTexts f;
    f.rload = c.r;
    f.lload = c.l;
    f.eload = c.e;
    f.steady = steady;
    f.simtime = "0.06";
    sim::SimState st;
    const sim::Outcome out = sim::simulate(st, c.type, f);
    if (out.kind == sim::Outcome::failed) {
      EXPECT_TRUE(out.entry == "rload" || out.entry == "lload" || out.entry == "eload")
          << out.error;
      continue;
    }
    ASSERT_EQ(out.kind, sim::Outcome::completed) << out.error;
    for (const sim::Series& series : st.amplitudes) {
      if (!series) continue;
      for (double x : *series) ASSERT_TRUE(std::isfinite(x));
    }
    ASSERT_TRUE(st.load);
    const sim::SteadyState& s = st.load->steady;
    for (double x : {s.v_mean, s.v_rms, s.i_mean, s.i_rms, s.p_r, s.p_e, s.p_load}) {
      EXPECT_TRUE(std::isfinite(x));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtremeLoad,
    testing::Values(ExtremeCase{"bridge_tiny_R", 2, "1e-307", "100", "0"},
                    ExtremeCase{"half_wave_tiny_R_emf", 1, "1e-307", "0", "1"},
                    ExtremeCase{"half_wave_tiny_R_big_emf", 1, "1e-307", "0", "100"},
                    ExtremeCase{"half_wave_tiny_R_L_emf", 1, "1e-307", "100", "1"},
                    ExtremeCase{"bridge_tiny_R_L_emf", 2, "1e-307", "100", "50"},
                    ExtremeCase{"regulator_tiny_R", 4, "1e-307", "100", "0"},
                    ExtremeCase{"regulator_subnormal_R", 4, "5e-324", "1", "0"},
                    ExtremeCase{"half_wave_huge_L", 1, "10", "1e308", "0"},
                    ExtremeCase{"bridge_huge_L_emf", 2, "1e-3", "1e300", "10"},
                    ExtremeCase{"half_wave_huge_R", 1, "1e308", "100", "10"},
                    ExtremeCase{"half_wave_huge_emf", 1, "10", "100", "1e308"},
                    ExtremeCase{"half_wave_tiny_L", 1, "10", "1e-320", "10"},
                    ExtremeCase{"chopper_tiny_R", 5, "1e-307", "100", "0"},
                    ExtremeCase{"chopper_tiny_R_emf", 5, "1e-307", "0", "1"},
                    ExtremeCase{"chopper_huge_L", 5, "10", "1e308", "10"},
                    // A time constant of 1e-35 s: a carrier a hair below D
                    // switched off once gave e^(+huge).
                    ExtremeCase{"chopper_tiny_L", 5, "10", "1e-31", "0"},
                    ExtremeCase{"chopper_subnormal_tau", 5, "10", "1e-307", "0"},
                    ExtremeCase{"bridge3_tiny_R", 6, "1e-307", "100", "0"},
                    ExtremeCase{"bridge3_huge_R", 6, "1e307", "100", "0"},
                    ExtremeCase{"bridge3_huge_L", 6, "10", "1e307", "0"},
                    ExtremeCase{"inverter3_tiny_R", 7, "1e-14", "10", "0"},
                    ExtremeCase{"inverter3_subnormal_R", 7, "1e-307", "10", "0"},
                    ExtremeCase{"inverter3_huge_R", 7, "1e307", "10", "0"},
                    ExtremeCase{"inverter3_huge_L", 7, "10", "1e307", "0"},
                    ExtremeCase{"inverter3_tiny_L", 7, "10", "1e-307", "0"}),
    CaseName());

// A resistive load has its steady state too. The supply current is the load
// current (±), so P = V_o,rms² / R and I_s,rms = V_o,rms / R give the input
// power factor V_o,rms / V, with V_o,rms = V √[(π − α + sin 2α / 2) / (k π)],
// k = 2 for the half-wave and 1 for the bridge and the regulator.
TEST(ResistiveSteadyState, PowerFactorIsTheRmsRatio) {
  for (int type : {1, 2, 4}) {
    for (double alpha : {0.0, 45.0, 90.0, 135.0}) {
      SCOPED_TRACE(std::to_string(type) + " at " + std::to_string(alpha));
      sim::FormTexts f;
      f.alpha = std::to_string(static_cast<int>(alpha));
      const sim::SimState st = simulated(type, f);
      ASSERT_FALSE(st.load);
      const auto load = sim::steady_of(type, st.settings);
      ASSERT_TRUE(load);
      const double a = radians(alpha), k = type == 1 ? 2 : 1;
      const double vo = 230 * std::sqrt((pi - a + std::sin(2 * a) / 2) / (k * pi));
      EXPECT_NEAR(load->steady.v_rms, vo, 1e-9 * 230);
      EXPECT_NEAR(load->steady.power_factor, vo / 230, 1e-9);
      // Fired at α = 0 the current is in phase with the supply.
      if (alpha == 0) {
        EXPECT_NEAR(load->steady.displacement_factor, 1, 1e-9);
      } else {
        EXPECT_LT(load->steady.displacement_factor, 1);
      }
    }
  }
  EXPECT_FALSE(sim::steady_of(sim::sine_pwm_inverter, simulated(3).settings));
}

TEST(SteadyRows, SayWhatTheConductionIs) {
  auto rows_of = [](int type, sim::FormTexts f) {
    const sim::SimState st = simulated(type, f);
    return study::steady_rows(*st.load, st.description());
  };
  auto has = [](const std::vector<study::ReportRow>& rows, const std::string& what,
                const std::string& value) {
    for (const auto& r : rows) {
      if (r.what == what) return r.value.find(value) != std::string::npos;
    }
    return false;
  };
  sim::FormTexts f;
  f.lload = "50";
  EXPECT_TRUE(has(rows_of(1, f), "Extinction angle \u03b2", "238.96\u00b0"));
  f.alpha = "30";
  f.lload = "100";
  EXPECT_TRUE(has(rows_of(2, f), "Conduction", "continuous conduction"));
  // With E the window of firing angles that conduct is given both ways.
  sim::FormTexts e;
  e.alpha = "160";
  e.eload = "150";
  e.lload = "20";
  const auto blocked = rows_of(1, e);
  EXPECT_TRUE(has(blocked, "Current", "none flows"));
  // asin(150 / 325.27) = 27.462°, and 180° − 27.462° = 152.54° (five digits).
  EXPECT_TRUE(has(blocked, "Firing window \u03b1min = asin(E / Vm) to 180\u00b0 \u2212 \u03b1min",
                  "27.462\u00b0 to 152.54\u00b0; fired outside it, no current flows"));
  sim::FormTexts c;
  c.lload = "10";
  c.m = "0.5";
  c.peamp = "220";
  const auto chopper = rows_of(5, c);
  EXPECT_TRUE(has(chopper, "Current at switch-off, Imax", "13.694 A"));
  EXPECT_TRUE(has(chopper, "Current at switch-on, Imin", "8.3059 A"));
}

}  // namespace
