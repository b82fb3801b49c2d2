// The single-phase half-controlled bridge against its textbook closed forms
// (continuous current; the quasi-square supply current of a ripple-free
// load), the power balance between its supply and its load, a brute-force
// time stepping written here, and the fully controlled bridge it is where
// the load cannot freewheel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "sim/converter.h"
#include "sim/half_controlled.h"
#include "sim/simulate.h"

namespace {

constexpr double pi = std::numbers::pi;

sim::HalfControlled bridge(double alpha, double r, double l, double e) {
  return {230, 50, alpha, {r, l, e}};
}

class HalfControlledContinuous : public ::testing::TestWithParam<double> {};

// With the current continuous the load sees v_s from α to 180° and 0 while
// it freewheels, whatever L: V_d = (√2 V / π)(1 + cos α), and L's mean
// voltage is 0, so I_d = (V_d − E) / R. With L a thousand times R's
// period-scale the current is ripple-free to 10⁻³: the supply current is
// the quasi-square wave ±I_d of width 180° − α, its fundamental
// (4 / π) I_d cos(α / 2), displaced by α / 2 (DF = cos(α / 2)). The supply
// gives what R and E take.
TEST_P(HalfControlledContinuous, AsTheClosedForms) {
  const double alpha = GetParam(), a = alpha * pi / 180;
  const double vm = 230 * std::numbers::sqrt2, vd = vm * (1 + std::cos(a)) / pi;
  for (double e : {0.0, vd / 4}) {
    SCOPED_TRACE(e);
    const sim::SteadyState st = sim::half_controlled_steady(bridge(alpha, 10, 100, e));
    ASSERT_TRUE(st.continuous);
    EXPECT_NEAR(st.v_mean, vd, 1e-9 * vm);
    const double id = (vd - e) / 10;
    EXPECT_NEAR(st.i_mean, id, 1e-9 * vm / 10);
    EXPECT_NEAR(st.i_rms, id, 1e-3 * id);
    const sim::SupplyCurrent& is = st.supply;
    EXPECT_NEAR(is.amplitude(1), 4 / pi * id * std::cos(a / 2), 2e-3 * id);
    EXPECT_NEAR(st.displacement_factor, std::cos(a / 2), 1e-3);
    EXPECT_NEAR(is.rms, id * std::sqrt((pi - a) / pi), 2e-3 * id);
    const double p_supply = vm * is.b[1] / 2;
    EXPECT_NEAR(p_supply, st.p_load, 1e-9 * st.p_load);
    EXPECT_NEAR(st.p_load, 10 * st.i_rms * st.i_rms + e * st.i_mean, 1e-12 * st.p_load);
  }
}

INSTANTIATE_TEST_SUITE_P(FiringAngles, HalfControlledContinuous,
                         ::testing::Values(0.0, 30.0, 60.0, 90.0, 120.0, 150.0));

// x' = f(t, x) by the classical fourth-order Runge-Kutta method, the
// bridge's circuit written out: which devices conduct is decided at each
// step from the current and the supply, as the circuit would.
struct Stepped {
  double i = 0;
  int mode = 0;  // 0 idle, 1 or 2 a pair, 3 freewheeling
};

double rate(const sim::HalfControlled& in, int mode, double t, double i) {
  const double vs = in.v * std::numbers::sqrt2 * std::sin(2 * pi * in.f * t);
  const double v = mode == 1 ? vs : mode == 2 ? -vs : 0;
  return (v - in.load.r * i - in.load.e) / in.load.l;
}

// The load current at each time of `at` (ascending, on the grid of h) from
// rest, at steps of h.
std::vector<double> stepped_current(const sim::HalfControlled& in, const std::vector<double>& at,
                                    double h) {
  Stepped s;
  std::vector<double> out;
  const double vm = in.v * std::numbers::sqrt2, period = 1 / in.f;
  const auto steps = static_cast<long>(std::llround(at.back() / h));
  for (long n = 0; n <= steps; ++n) {
    const double t = static_cast<double>(n) * h;
    if (out.size() < at.size() && std::fabs(t - at[out.size()]) < h / 2) out.push_back(s.i);
    // Firings at α and 180° + α.
    const double phase = std::fmod(t, period) / period * 360;
    const double next = std::fmod(t + h, period) / period * 360;
    for (int half : {0, 1}) {
      const double fire = in.a + 180 * half;
      const bool crossed = phase <= fire && fire < next;
      if (!crossed) continue;
      if (s.mode == 0 && vm * std::sin(in.a * pi / 180) < in.load.e) continue;
      s.mode = 1 + half;
    }
    auto f = [&](double x, double y) { return rate(in, s.mode, x, y); };
    if (s.mode != 0) {
      const double k1 = f(t, s.i), k2 = f(t + h / 2, s.i + h / 2 * k1),
                   k3 = f(t + h / 2, s.i + h / 2 * k2), k4 = f(t + h, s.i + h * k3);
      s.i += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
    }
    const double vs = std::sin(2 * pi * in.f * (t + h));
    if (s.i <= 0) {
      s.i = 0;
      s.mode = 0;
    } else if ((s.mode == 1 && vs < 0) || (s.mode == 2 && vs > 0)) {
      s.mode = 3;
    }
  }
  return out;
}

// From rest, with E and an inductance small enough that the current dies
// each half-cycle, and large enough that it freewheels first: the exact
// solution against time stepping at 0.1 µs.
TEST(HalfControlled, FromRestAsTimeStepping) {
  for (double l : {0.005, 0.05}) {
    SCOPED_TRACE(l);
    const sim::HalfControlled in = bridge(45, 5, l, 60);
    const sim::Waveforms w = sim::half_controlled(in, 0.1, false);
    const sim::Waveform& i = *w.amplitude(4);
    const std::vector<std::size_t> ks = {1234, 3456, 5000, 7777, 9990};
    std::vector<double> times;
    for (std::size_t k : ks) times.push_back(static_cast<double>(k) * sim::phase_control_step);
    // Its switchings land up to a step off: at 0.1 µs, a few mA at most.
    const std::vector<double> stepped = stepped_current(in, times, 1e-7);
    ASSERT_EQ(stepped.size(), ks.size());
    for (std::size_t j = 0; j < ks.size(); ++j) {
      EXPECT_NEAR(i[ks[j]], stepped[j], 1e-3) << times[j];
    }
  }
}

// Fired just inside the window E leaves (α = 170°, E = 50 V: the supply is
// above E until 171.2°), the current rises from 0 and is back at 0 within
// one step of the search for its end: it stops there, never below 0, as
// time stepping has it.
TEST(HalfControlled, ABriefPulseFromZeroEndsAtZero) {
  const sim::HalfControlled in = bridge(170, 10, 0.1, 50);
  const sim::Waveforms w = sim::half_controlled(in, 0.04, false);
  const sim::Waveform& i = *w.amplitude(4);
  EXPECT_GE(*std::min_element(i.begin(), i.end()), 0);
  const double peak = *std::max_element(i.begin(), i.end());
  ASSERT_GT(peak, 0);
  // 171° of the first period: sample 950.
  const std::vector<double> stepped = stepped_current(in, {0.0095}, 1e-7);
  EXPECT_NEAR(i[950], stepped[0], 1e-2 * peak);
  EXPECT_GE(sim::half_controlled_steady(in).i_mean, 0);
}

// Where the current stops each half-cycle the steady state says where, and
// the load sees E then; the supply voltage the load does not see while it
// freewheels leaves 0 at the load.
TEST(HalfControlled, DiscontinuousCurrentEndsWhereTheRunSaysIt) {
  const sim::HalfControlled in = bridge(45, 5, 0.005, 60);
  const sim::SteadyState st = sim::half_controlled_steady(in);
  ASSERT_TRUE(st.conducts);
  ASSERT_FALSE(st.continuous);
  EXPECT_NEAR(st.alpha_min, std::asin(60 / (230 * std::numbers::sqrt2)) * 180 / pi, 1e-12);
  const sim::Waveforms w = sim::half_controlled(in, 0.04, true);
  const sim::Waveform &vo = *w.amplitude(3), &i = *w.amplitude(4), &is = *w.amplitude(5);
  // The steady period's extinction, in samples from the first firing.
  const auto end = static_cast<std::size_t>(std::ceil(st.extinction / 360 * 2000)) + 1;
  ASSERT_LT(end, vo.size());
  EXPECT_EQ(i[end], 0);
  EXPECT_EQ(vo[end], 60);
  EXPECT_EQ(is[end], 0);
  const auto before = static_cast<std::size_t>(std::floor(st.extinction / 360 * 2000)) - 1;
  EXPECT_GT(i[before], 0);
  // Power balance holds whether or not the current is continuous.
  const double p_supply = 230 * std::numbers::sqrt2 * st.supply.b[1] / 2;
  EXPECT_NEAR(p_supply, st.p_load, 1e-9 * st.p_load);
}

sim::FormTexts form(const char* l, const char* e) {
  sim::FormTexts f;
  f.peamp = "230";
  f.freq = "50";
  f.alpha = "60";
  f.rload = "10";
  f.lload = l;
  f.eload = e;
  f.simtime = "0.06";
  return f;
}

// Without inductance the load cannot freewheel: the waveforms are the fully
// controlled bridge's, bit for bit, resistive or with E. With it, SIMULATE
// runs the bridge's own model; inductances it cannot follow are refused,
// naming L.
TEST(HalfControlledConverter, IsTheFullBridgeWithoutLAndRefusesWhatItCannotFollow) {
  const sim::ConverterSpec& half = sim::known_converter("half-controlled");
  const sim::ConverterSpec& full = sim::known_converter("full-wave");
  for (const char* e : {"0", "50"}) {
    sim::SimState a, b;
    ASSERT_EQ(sim::simulate(a, half, form("0", e)).kind, sim::Outcome::completed);
    ASSERT_EQ(sim::simulate(b, full, form("0", e)).kind, sim::Outcome::completed);
    ASSERT_EQ(a.slotCount(), b.slotCount());
    for (int k = 1; k <= a.slotCount(); ++k) EXPECT_EQ(*a.amplitude(k), *b.amplitude(k)) << k;
  }
  sim::SimState s;
  const sim::Outcome o = sim::simulate(s, half, form("100", "0"));
  ASSERT_EQ(o.kind, sim::Outcome::completed) << o.error;
  ASSERT_TRUE(s.load);
  EXPECT_TRUE(sim::consistent(s));
  // The load voltage never goes negative: the load freewheels instead.
  const sim::Waveform& vo = *s.amplitude(3);
  EXPECT_GE(*std::min_element(vo.begin(), vo.end()), 0);
  sim::SimState full_run;
  ASSERT_EQ(sim::simulate(full_run, full, form("100", "0")).kind, sim::Outcome::completed);
  const sim::Waveform& vf = *full_run.amplitude(3);
  EXPECT_LT(*std::min_element(vf.begin(), vf.end()), -100);
  for (const char* l : {"1e-307", "1e-6", "1e307"}) {
    sim::SimState bad;
    const sim::Outcome r = sim::simulate(bad, half, form(l, "0"));
    EXPECT_EQ(r.kind, sim::Outcome::failed) << l;
    EXPECT_EQ(r.entry, "lload") << l << ": " << r.error;
  }
}

}  // namespace
