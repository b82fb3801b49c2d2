// The boost and buck-boost converters against the ideal converter's laws,
// the exact ripple of the inductor's current, the energy a discontinuous
// period passes on, the power and charge balances, and brute-force time
// stepping written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "sim/converter.h"
#include "sim/dc_dc.h"
#include "sim/simulate.h"

namespace {

using sim::DcDcKind;

struct Case {
  const char* name;
  DcDcKind kind;
  double d, l_mh, c_uf, r;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

sim::DcDc circuit(const Case& k) {
  return {k.kind, 100, 1000, k.d, k.l_mh * 1e-3, k.c_uf * 1e-6, k.r};
}

class DcDcSteady : public ::testing::TestWithParam<Case> {};

// While the switch is on the supply alone drives L: the inductor's current
// rises by V D T / L, from 0 where it stops each period. Lossless, the
// supply gives what R takes, and C's charge balances over a period.
TEST_P(DcDcSteady, RippleAndBalancesAsTheCircuitHasThem) {
  const sim::DcDc in = circuit(GetParam());
  const sim::DcDcSteady st = sim::dc_dc_steady(in);
  const double T = 1 / in.f, rise = in.v * in.d * T / in.l;
  // Switched on at sample 0 and off at sample 1000 D of the 1 µs grid.
  const sim::Waveforms w = sim::dc_dc(in, 0.002, true);
  const sim::Waveform& il = *w.amplitude(4);
  const auto off = static_cast<std::size_t>(std::lround(in.d * 1000));
  EXPECT_NEAR(il[off] - il[0], rise, 1e-9 * rise);
  EXPECT_NEAR(il[1000], il[0], 1e-9 * st.i_l_max);
  const double k = 2 * in.l / (in.r * T);
  EXPECT_DOUBLE_EQ(st.k, k);
  const double rest = (1 - in.d) * (1 - in.d);
  EXPECT_DOUBLE_EQ(st.k_crit, in.kind == DcDcKind::boost ? in.d * rest : rest);
  if (st.idle > 0) {
    EXPECT_NEAR(st.i_l_min, 0, 1e-12 * rise);
    EXPECT_NEAR(st.i_l_max, rise, 1e-9 * rise);
    // Each period L takes ½ L I² from the supply and passes it all on (the
    // boost's supply also feeds the output directly while the diode conducts).
    if (in.kind == DcDcKind::buck_boost) {
      const double energy = 0.5 * in.l * rise * rise / T;
      EXPECT_NEAR(st.power_r, energy, 1e-9 * energy);
    }
  }
  const double p_in = in.v * st.supply.mean;
  EXPECT_NEAR(p_in, st.power_r, 1e-9 * st.power_r);
  EXPECT_NEAR(st.i_d_mean, st.i_o_mean, 1e-9 * st.i_o_mean);
  // The output is the capacitor's voltage, so R's current is v / R.
  EXPECT_NEAR(st.i_o_mean * in.r, st.v_mean, 1e-9 * st.v_mean);
}

INSTANTIATE_TEST_SUITE_P(
    Converters, DcDcSteady,
    ::testing::Values(Case{"BoostCcm", DcDcKind::boost, 0.5, 10, 100, 20},
                      Case{"BoostDcm", DcDcKind::boost, 0.3, 0.5, 100, 20},
                      Case{"BoostSmallC", DcDcKind::boost, 0.7, 5, 2, 50},
                      Case{"BuckBoostCcm", DcDcKind::buck_boost, 0.4, 10, 100, 20},
                      Case{"BuckBoostDcm", DcDcKind::buck_boost, 0.3, 0.5, 100, 20},
                      Case{"BuckBoostSmallC", DcDcKind::buck_boost, 0.6, 2, 3, 30}),
    case_name);

// With C so large that the output does not ripple, the mean output is the
// ideal converter's: 1 / (1 − D) or D / (1 − D) in continuous conduction,
// (1 + √(1 + 4 D² / K)) / 2 or D / √K in discontinuous.
TEST(DcDcLaws, ApproachedAsTheRippleVanishes) {
  const struct {
    DcDcKind kind;
    double d, l_mh;
    bool dcm;
  } cases[] = {{DcDcKind::boost, 0.2, 20, false},      {DcDcKind::boost, 0.5, 20, false},
               {DcDcKind::boost, 0.8, 20, false},      {DcDcKind::boost, 0.3, 0.2, true},
               {DcDcKind::boost, 0.6, 0.1, true},      {DcDcKind::buck_boost, 0.2, 20, false},
               {DcDcKind::buck_boost, 0.5, 20, false}, {DcDcKind::buck_boost, 0.8, 20, false},
               {DcDcKind::buck_boost, 0.3, 0.2, true}, {DcDcKind::buck_boost, 0.6, 0.1, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.d) + (k.kind == DcDcKind::boost ? " boost" : " buck-boost"));
    const sim::DcDc in{k.kind, 100, 1000, k.d, k.l_mh * 1e-3, 1, 10};
    const sim::DcDcSteady st = sim::dc_dc_steady(in);
    EXPECT_EQ(st.idle > 0, k.dcm);
    const double kk = 2 * in.l * in.f / in.r;
    const bool boost = k.kind == DcDcKind::boost;
    const double law =
        !k.dcm ? (boost ? 1 / (1 - k.d) : k.d / (1 - k.d))
               : (boost ? (1 + std::sqrt(1 + 4 * k.d * k.d / kk)) / 2 : k.d / std::sqrt(kk));
    // The ripple's share of the output is T / (R C) = 10⁻⁴.
    EXPECT_NEAR(st.v_mean / in.v, law, 2e-4 * law);
    EXPECT_NEAR(sim::dc_dc_ideal_ratio(in), law, 1e-12 * law);
  }
}

// Brute force: RK4 at 50 ns from rest, the switch on for [k T, k T + D T),
// the diode conducting while its current is above 0 or its voltage would
// start one, the current held at 0 otherwise.
struct Brute {
  std::vector<double> i, v;  // at each µs
};

Brute brute_force(const sim::DcDc& in, int micros) {
  const double dt = 50e-9;
  const int per_sample = 20, per_period = static_cast<int>(std::lround(1 / (in.f * dt)));
  const int on_steps = static_cast<int>(std::lround(in.d * per_period));
  const bool boost = in.kind == DcDcKind::boost;
  Brute out;
  double i = 0, v = 0;
  for (int s = 0; s <= micros * per_sample; ++s) {
    if (s % per_sample == 0) {
      out.i.push_back(i);
      out.v.push_back(v);
    }
    const bool on = s % per_period < on_steps;
    const bool conduct = !on && (i > 0 || v < (boost ? in.v : 0));
    auto f = [&](double ii, double vv, double& di, double& dv) {
      if (on) {
        di = in.v / in.l;
        dv = -vv / (in.r * in.c);
      } else if (conduct) {
        di = ((boost ? in.v : 0) - vv) / in.l;
        dv = ii / in.c - vv / (in.r * in.c);
      } else {
        di = 0;
        dv = -vv / (in.r * in.c);
      }
    };
    double a1, b1, a2, b2, a3, b3, a4, b4;
    f(i, v, a1, b1);
    f(i + dt / 2 * a1, v + dt / 2 * b1, a2, b2);
    f(i + dt / 2 * a2, v + dt / 2 * b2, a3, b3);
    f(i + dt * a3, v + dt * b3, a4, b4);
    i += dt / 6 * (a1 + 2 * a2 + 2 * a3 + a4);
    v += dt / 6 * (b1 + 2 * b2 + 2 * b3 + b4);
    if (!on && conduct) i = std::max(i, 0.0);  // the diode stops it within the step
  }
  return out;
}

TEST_P(DcDcSteady, FromRestAsTimeSteppingHasIt) {
  const sim::DcDc in = circuit(GetParam());
  const int micros = 4000;
  const Brute b = brute_force(in, micros);
  const sim::Waveforms w = sim::dc_dc(in, micros * 1e-6 + 1e-7, false);
  ASSERT_EQ(w.time->size(), b.i.size());
  const sim::Waveform &il = *w.amplitude(4), &vo = *w.amplitude(5);
  double i_scale = 0, v_scale = 0, i_err = 0, v_err = 0;
  for (std::size_t k = 0; k < b.i.size(); ++k) {
    i_scale = std::max(i_scale, std::fabs(b.i[k]));
    v_scale = std::max(v_scale, std::fabs(b.v[k]));
    i_err = std::max(i_err, std::fabs(il[k] - b.i[k]));
    v_err = std::max(v_err, std::fabs(vo[k] - b.v[k]));
  }
  // Where the current stops within a step the stepping is first order.
  EXPECT_LT(i_err, 2e-4 * i_scale);
  EXPECT_LT(v_err, 2e-4 * v_scale);
}

// The waveforms hold what their lines say: the gate from the carrier, the
// supply's current the inductor's (boost) or the inductor's while on
// (buck-boost), the diode's the inductor's while off.
TEST(DcDcWaveforms, LinesAgreeWithOneAnother) {
  for (DcDcKind kind : {DcDcKind::boost, DcDcKind::buck_boost}) {
    const sim::DcDc in{kind, 100, 1000, 0.3, 0.5e-3, 100e-6, 20};
    const sim::Waveforms w = sim::dc_dc(in, 0.01, true);
    const sim::Waveform &carrier = *w.amplitude(1), &gate = *w.amplitude(3), &il = *w.amplitude(4),
                        &id = *w.amplitude(6), &is = *w.amplitude(7);
    for (std::size_t k = 0; k < carrier.size(); ++k) {
      // As the chopper's: a carrier that ties the duty ratio turns it off.
      ASSERT_EQ(gate[k], carrier[k] < in.d && !sim::ties(carrier[k], in.d, 1) ? 1.0 : 0.0) << k;
      ASSERT_EQ(id[k], gate[k] == 1 ? 0.0 : il[k]) << k;
      ASSERT_EQ(is[k], kind == DcDcKind::boost || gate[k] == 1 ? il[k] : 0.0) << k;
      ASSERT_GE(il[k], -1e-12) << k;
    }
  }
}

sim::FormTexts dc_dc_form(const char* d, const char* l_mh, const char* c_uf) {
  sim::FormTexts f;
  f.peamp = "100";
  f.m = d;
  f.lload = l_mh;
  f.own["cload"] = c_uf;
  f.rload = "20";
  f.steady = true;
  return f;
}

// As converters of the program: SIMULATE gives the model's lines and steady
// state; entries the circuit cannot be solved for are refused, naming them.
TEST(DcDcConverters, SimulateAsTheModelAndRefuseWhatTheyCannotFollow) {
  for (const char* key : {"boost", "buck-boost"}) {
    SCOPED_TRACE(key);
    const sim::ConverterSpec& c = sim::known_converter(key);
    sim::SimState s;
    const sim::Outcome o = sim::simulate(s, c, dc_dc_form("0.3", "0.5", "100"));
    ASSERT_EQ(o.kind, sim::Outcome::completed) << o.error;
    ASSERT_TRUE(s.load);
    EXPECT_TRUE(sim::consistent(s));
    const sim::DcDc in{std::string(key) == "boost" ? DcDcKind::boost : DcDcKind::buck_boost,
                       100,
                       1000,
                       0.3,
                       0.5e-3,
                       100e-6,
                       20};
    EXPECT_EQ(s.load->steady.v_max, sim::dc_dc_steady(in).v_max);
    EXPECT_FALSE(s.load->steady.continuous);
    EXPECT_EQ(*s.amplitude(5), *sim::dc_dc(in, 0.06, true).amplitude(5));
    const struct {
      const char *d, *l, *c, *entry;
    } refused[] = {{"1", "0.5", "100", "m"},          {"1.5", "0.5", "100", "m"},
                   {"0.3", "0", "100", "lload"},      {"0.3", "-1", "100", "lload"},
                   {"0.3", "0.5", "0", "cload"},      {"0.3", "0.5", "-3", "cload"},
                   {"0.3", "1e307", "100", "lload"},  {"0.3", "0.5", "1e307", "cload"},
                   {"0.3", "0.5", "1e-307", "cload"}, {"0.3", "1e-307", "100", "lload"}};
    for (const auto& k : refused) {
      sim::SimState bad;
      const sim::Outcome r = sim::simulate(bad, c, dc_dc_form(k.d, k.l, k.c));
      EXPECT_EQ(r.kind, sim::Outcome::failed) << k.d << " " << k.l << " " << k.c;
      EXPECT_EQ(r.entry, k.entry) << r.error;
    }
    // At the largest duty ratio taken the supply still gives what R takes.
    sim::SimState edge;
    ASSERT_EQ(sim::simulate(edge, c, dc_dc_form("0.999", "10", "1000")).kind,
              sim::Outcome::completed);
    const double p_in = 100 * edge.load->steady.supply.mean;
    EXPECT_NEAR(p_in, edge.load->steady.p_r, 1e-8 * p_in);
    // No supply, no current: said, not called discontinuous.
    sim::FormTexts dead = dc_dc_form("0.3", "0.5", "100");
    dead.peamp = "0";
    ASSERT_EQ(sim::simulate(edge, c, dead).kind, sim::Outcome::completed);
    EXPECT_FALSE(edge.load->steady.conducts);
    sim::FormTexts negative = dc_dc_form("0.3", "0.5", "100");
    negative.peamp = "-10";
    sim::SimState bad;
    EXPECT_EQ(sim::simulate(bad, c, negative).entry, std::string("peamp"));
  }
}

}  // namespace
