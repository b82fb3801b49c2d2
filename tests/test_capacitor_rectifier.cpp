// The single-phase diode bridge into C ∥ R, against the closed form of its
// conduction's end, brute-force time stepping written here, and the power
// balance of an ideal converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/capacitor_rectifier.h"
#include "sim/converter.h"
#include "sim/simulate.h"
#include "study/supply.h"

namespace {

constexpr double pi = std::numbers::pi;

// The capacitor voltage in the steady state by brute force, without L_s:
// step by dt, the capacitor decaying through R unless |v_s| is above it
// (the diodes then conduct and it follows the supply); its least and
// largest value over the last period and where it starts to follow.
struct Brute {
  double v_min, v_max, on_deg;
};

Brute brute_force(const sim::CapacitorRectifier& in, int steps_per_period, int periods) {
  const double vm = in.v * std::numbers::sqrt2, w = 2 * pi * in.f, T = 1 / in.f;
  const double dt = T / steps_per_period, decay = std::exp(-dt / (in.r * in.c));
  double v = 0;
  Brute out{vm, 0, 0};
  bool following = false;
  for (int p = 0; p < periods; ++p) {
    for (int k = 1; k <= steps_per_period; ++k) {
      const double t = p * T + k * dt;
      const double supply = std::fabs(vm * std::sin(w * t));
      const double held = v * decay;
      const bool follows = supply > held;
      v = follows ? supply : held;
      if (p == periods - 1) {
        out.v_min = std::min(out.v_min, v);
        out.v_max = std::max(out.v_max, v);
        if (follows && !following && k < steps_per_period / 2)
          out.on_deg = k * 360.0 / steps_per_period;
      }
      following = follows;
    }
  }
  return out;
}

struct Case {
  double r, c_uf;
};

class WithoutSourceInductance : public ::testing::TestWithParam<Case> {};

TEST_P(WithoutSourceInductance, ConductionAndRippleAsTheyAre) {
  const Case k = GetParam();
  const sim::CapacitorRectifier in{230, 50, k.r, k.c_uf * 1e-6, 0};
  const sim::CapacitorSteady st = sim::capacitor_rectifier_steady(in);
  const double w = 2 * pi * in.f, vm = 230 * std::numbers::sqrt2;
  // The conduction ends where C dv/dt + v / R = 0: θ = π − atan(ωRC).
  EXPECT_NEAR(st.off_deg, 180 - std::atan(w * in.r * in.c) * 180 / pi, 1e-9);
  EXPECT_NEAR(st.on_deg + st.conduction_deg, st.off_deg, 1e-9);
  EXPECT_NEAR(st.v_max, vm, 1e-12 * vm);
  const Brute b = brute_force(in, 400000, 3);
  EXPECT_NEAR(st.v_min, b.v_min, 2e-5 * vm);
  EXPECT_NEAR(st.on_deg, b.on_deg, 2e-3);
  // What the supply gives, R takes: P = V I1 cos φ1 against R · mean i².
  EXPECT_NEAR(230 * st.supply.amplitude(1) / std::numbers::sqrt2 * st.displacement_factor,
              st.power_r, 1e-9 * st.power_r);
  // No even orders: each half-cycle draws the other's current reversed.
  for (int h = 2; h <= 40; h += 2) EXPECT_LE(st.supply.amplitude(h), 1e-9 * st.supply.peak) << h;
}

INSTANTIATE_TEST_SUITE_P(Loads, WithoutSourceInductance,
                         ::testing::Values(Case{100, 1000}, Case{50, 470}, Case{1000, 100},
                                           Case{20, 2200}));

// With L_s the supply current is a state: brute-force Runge-Kutta steps of
// L i' = v_s − sgn(i) v, C v' = |i| − v / R, the diodes turning on where
// |v_s| rises above v and off where i returns to 0.
// 2 mH: one pulse a half-cycle; 0.1 mH against 1000 µF rings, lightly
// damped by R, in several.
class SourceInductance : public ::testing::TestWithParam<double> {};

TEST_P(SourceInductance, AgainstTimeStepping) {
  const sim::CapacitorRectifier in{230, 50, 100, 1000e-6, GetParam()};
  const sim::CapacitorSteady st = sim::capacitor_rectifier_steady(in);
  const double vm = 230 * std::numbers::sqrt2, w = 2 * pi * in.f, T = 1 / in.f;
  const int per = 200000;
  const double dt = T / per;
  double i = 0, v = 0, sum = 0, peak = 0, highest = 0;
  auto derivative = [&](double t, double ii, double vv, int side, double* di, double* dv) {
    *di = side == 0 ? 0 : (vm * std::sin(w * t) - side * vv) / in.ls;
    *dv = (side * ii - vv / in.r) / in.c;
  };
  const int periods = 60;  // RC = 0.1 s: 1.2 s is 12 time constants
  for (int p = 0; p < periods; ++p) {
    for (int k = 0; k < per; ++k) {
      const double t = (p * per + k) * dt;
      int side = i > 0 ? 1 : i < 0 ? -1 : 0;
      const double s = vm * std::sin(w * t);
      if (side == 0 && std::fabs(s) > v) side = s > 0 ? 1 : -1;
      double k1i, k1v, k2i, k2v, k3i, k3v, k4i, k4v;
      derivative(t, i, v, side, &k1i, &k1v);
      derivative(t + dt / 2, i + dt / 2 * k1i, v + dt / 2 * k1v, side, &k2i, &k2v);
      derivative(t + dt / 2, i + dt / 2 * k2i, v + dt / 2 * k2v, side, &k3i, &k3v);
      derivative(t + dt, i + dt * k3i, v + dt * k3v, side, &k4i, &k4v);
      double ni = i + dt / 6 * (k1i + 2 * k2i + 2 * k3i + k4i);
      v += dt / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
      if (side != 0 && ni * side <= 0) ni = 0;
      i = ni;
      if (p == periods - 1) {
        sum += v * dt;
        peak = std::max(peak, std::fabs(i));
        highest = std::max(highest, v);
      }
    }
  }
  EXPECT_NEAR(st.v_mean, sum / T, 1e-4 * vm);
  EXPECT_NEAR(st.supply.peak, peak, 1e-3 * peak);
  // (Above Vm where the ringing overshoots.)
  EXPECT_NEAR(st.v_max, highest, 1e-4 * vm);
  EXPECT_NEAR(230 * st.supply.amplitude(1) / std::numbers::sqrt2 * st.displacement_factor,
              st.power_r, 1e-9 * st.power_r);
  EXPECT_LE(st.conduction_deg, st.off_deg - st.on_deg + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Ls, SourceInductance, ::testing::Values(2e-3, 1e-4));

// Started in the steady state, the waveforms repeat every period; from rest
// the capacitor charges on the first quarter-cycle to Vm.
TEST(CapacitorRectifier, WaveformsFromRestAndSteady) {
  for (double ls : {0.0, 1e-3}) {
    const sim::CapacitorRectifier in{230, 50, 100, 1000e-6, ls};
    const sim::Waveforms steady = sim::capacitor_rectifier(in, 0.06, true);
    const auto& v = *steady.amplitude(2);
    const auto& is = *steady.amplitude(4);
    const double vm = 230 * std::numbers::sqrt2;
    for (std::size_t k = 0; k + 2000 < v.size(); k += 97) {
      EXPECT_NEAR(v[k], v[k + 2000], 1e-9 * vm) << k;
      EXPECT_NEAR(is[k], is[k + 2000], 1e-9 * vm / 100) << k;
    }
    const sim::CapacitorSteady st = sim::capacitor_rectifier_steady(in);
    EXPECT_NEAR(*std::max_element(v.begin(), v.end()), st.v_max, 1e-4 * vm);
    const sim::Waveforms rest = sim::capacitor_rectifier(in, 0.06, false);
    EXPECT_EQ((*rest.amplitude(2))[0], 0);
    if (ls == 0) {
      EXPECT_NEAR((*rest.amplitude(2))[500], vm, 1e-12 * vm);  // at 5 ms
    }
  }
}

}  // namespace

#include "sim/converter.h"
#include "sim/simulate.h"

namespace {

sim::FormTexts bridge_form(const char* c_uf, const char* ls_mh) {
  sim::FormTexts f;
  f.rload = "100";
  f.own["cload"] = c_uf;
  f.own["lsource"] = ls_mh;
  f.steady = true;
  return f;
}

// As a converter of the program: SIMULATE fills its four lines and its
// steady state, the model's.
TEST(DiodeBridgeConverter, SimulatesAsTheModel) {
  const sim::ConverterSpec& c = sim::known_converter("diode-bridge-c");
  sim::SimState s;
  const sim::Outcome o = sim::simulate(s, c, bridge_form("470", "1.5"));
  ASSERT_EQ(o.kind, sim::Outcome::completed) << o.error;
  ASSERT_TRUE(s.load);
  EXPECT_TRUE(sim::consistent(s));
  const sim::CapacitorSteady st = sim::capacitor_rectifier_steady({230, 50, 100, 470e-6, 1.5e-3});
  EXPECT_EQ(s.load->steady.v_max, st.v_max);
  EXPECT_EQ(s.load->steady.supply.rms, st.supply.rms);
  const sim::Waveforms w = sim::capacitor_rectifier({230, 50, 100, 470e-6, 1.5e-3}, 0.06, true);
  EXPECT_EQ(*s.amplitude(2), *w.amplitude(2));
  EXPECT_EQ(*s.amplitude(4), *w.amplitude(4));
}

// Entries it cannot compute with are refused, naming them.
TEST(DiodeBridgeConverter, RefusesWhatItCannotFollow) {
  const sim::ConverterSpec& c = sim::known_converter("diode-bridge-c");
  const struct {
    const char* cload;
    const char* lsource;
    const char* freq;
    const char* entry;
  } cases[] = {{"0", "0", "50", "cload"},         {"-5", "0", "50", "cload"},
               {"1000", "-1", "50", "lsource"},   {"1000", "0", "0", "freq"},
               {"1e307", "0", "50", "cload"},     {"1e-307", "0", "50", "cload"},
               {"1000", "1e307", "50", "lsource"}};
  for (const auto& k : cases) {
    sim::FormTexts f = bridge_form(k.cload, k.lsource);
    f.freq = k.freq;
    sim::SimState s;
    const sim::Outcome o = sim::simulate(s, c, f);
    EXPECT_EQ(o.kind, sim::Outcome::failed) << k.cload << " " << k.lsource << " " << k.freq;
    EXPECT_EQ(o.entry, k.entry) << o.error;
  }
}

// The supply side checked against Class D where the form asks: the odd
// orders against mA per watt of the active power the bridge draws, which
// is what R takes.
TEST(DiodeBridgeConverter, ClassDFromThePowerItDraws) {
  const sim::ConverterSpec& c = sim::known_converter("diode-bridge-c");
  sim::FormTexts f = bridge_form("470", "0");
  f.rload = "200";
  f.iec_class = "D";
  sim::SimState s;
  ASSERT_EQ(sim::simulate(s, c, f).kind, sim::Outcome::completed);
  const auto side = study::supply_side(s);
  ASSERT_TRUE(side);
  EXPECT_STREQ(side->class_a.iec_class, "D");
  const double watts = s.load->steady.p_r;
  EXPECT_NEAR(side->active, watts, 1e-9 * watts);
  ASSERT_GT(watts, 75);
  ASSERT_LE(watts, 600);
  ASSERT_EQ(side->class_a.rows.size(), 19u);
  EXPECT_NEAR(side->class_a.rows[0].limit, 3.4e-3 * watts, 1e-12);
  EXPECT_NEAR(side->class_a.rows[1].limit, 1.9e-3 * watts, 1e-12);
  // A peaky current fails the per-watt limits from the third order on.
  EXPECT_EQ(side->class_a.verdict, analysis::Verdict::fail);
  EXPECT_EQ(side->class_a.failing().front(), 3);
  // 50 Ω draws over 600 W: no Class D verdict, and it says why.
  f.rload = "50";
  ASSERT_EQ(sim::simulate(s, c, f).kind, sim::Outcome::completed);
  const auto big = study::supply_side(s);
  EXPECT_EQ(big->class_a.verdict, analysis::Verdict::not_applicable);
  EXPECT_NE(big->class_a.note.find("600 W"), std::string::npos);
}

}  // namespace
