// The single-phase bridges driving a ripple-free load I_d through the
// supply's inductance L_s, against the textbook's closed forms for the
// overlap and the output, a supply current summed here from its own closed
// form, the power balance, the failure of commutation in inversion, and an
// R-L load's results as its L grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <tuple>

#include "sim/converter.h"
#include "sim/ripple_free.h"
#include "sim/simulate.h"
#include "study/characteristic.h"
#include "study/steady.h"
#include "study/supply.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double vrms = 230, vm = vrms * std::numbers::sqrt2, w = 2 * pi * 50;

struct Case {
  const char* name;
  double alpha, ls_mh, id;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// Where the fully controlled bridge's overlap ends, after the firing
// (rad): the incoming pair's current −I_d + (Vm / ωL_s)(cos α − cos θ)
// rises until 180° (θ = α + s, s up to 180° − α), and first reaches I_d
// where found here by bisection; 0 for L_s = 0.
double overlap_end(double a, double ls, double id) {
  if (ls == 0) return 0;
  const double k = vm / (w * ls);
  double lo = 0, hi = pi - a;
  for (int it = 0; it < 200; ++it) {
    const double mid = (lo + hi) / 2;
    (-id + k * (std::cos(a) - std::cos(a + mid)) < id ? lo : hi) = mid;
  }
  return hi;
}

// Its supply current at supply angle θ (rad), from the circuit: −I_d until
// pair 1 fires at α, then turning through L_s until the overlap's end mu,
// then I_d; and the mirror image half a period on.
double supply_current(double theta, double a, double ls, double id, double mu) {
  theta = std::fmod(theta, 2 * pi);
  const double sign = theta >= a && theta < a + pi ? 1 : -1;
  const double since = sign > 0 ? theta - a : std::fmod(theta - a - pi + 4 * pi, 2 * pi);
  if (since >= mu) return sign * id;
  const double k = vm / (w * ls);
  return sign * (-id + k * (std::cos(a) - std::cos(a + since)));
}

class FullBridgeRippleFree : public ::testing::TestWithParam<Case> {};

// cos α − cos(α + μ) = 2ωL_s I_d / Vm and V_d = (2√2 / π) V cos α −
// (2 / π) ωL_s I_d; the supply current's fundamental and RMS value against
// a million-point sum of its closed form; what the supply delivers is
// V_d I_d.
TEST_P(FullBridgeRippleFree, AsTheClosedForms) {
  const Case& k = GetParam();
  const double a = k.alpha * pi / 180, ls = k.ls_mh * 1e-3;
  const sim::SteadyState st = sim::ripple_free_steady({vrms, 50, k.alpha, k.id, ls, false});
  ASSERT_FALSE(st.commutation_fails);
  const double mu = overlap_end(a, ls, k.id);
  EXPECT_NEAR(std::cos(a) - std::cos(a + mu), 2 * w * ls * k.id / vm, 1e-12);
  EXPECT_NEAR(st.overlap, mu * 180 / pi, 1e-9);
  const double vd = 2 * vm / pi * std::cos(a) - 2 / pi * w * ls * k.id;
  EXPECT_NEAR(st.v_mean, vd, 1e-9 * vm);
  EXPECT_NEAR(st.overlap_drop, 2 / pi * w * ls * k.id, 1e-9 * vm);
  constexpr int n = 1000000;
  double a1 = 0, b1 = 0, squares = 0;
  for (int j = 0; j < n; ++j) {
    const double theta = 2 * pi * (j + 0.5) / n;
    const double i = supply_current(theta, a, ls, k.id, mu);
    a1 += i * std::cos(theta);
    b1 += i * std::sin(theta);
    squares += i * i;
  }
  a1 *= 2.0 / n;
  b1 *= 2.0 / n;
  // The sum's own error: the steps at α and 180° + α, a sample's width.
  const double tol = 1e-5 * k.id;
  EXPECT_NEAR(st.supply.a[1], a1, tol);
  EXPECT_NEAR(st.supply.b[1], b1, tol);
  EXPECT_NEAR(st.supply.rms, std::sqrt(squares / n), tol);
  EXPECT_NEAR(st.displacement_factor, b1 / std::hypot(a1, b1), 1e-5);
  EXPECT_NEAR(vm * st.supply.b[1] / 2, vd * k.id, 1e-9 * vm * k.id);
  EXPECT_NEAR(st.p_load, vd * k.id, 1e-9 * vm * k.id);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullBridgeRippleFree,
                         ::testing::Values(Case{"ideal_supply", 30, 0, 10},
                                           Case{"rectifying", 30, 5, 10}, Case{"at_90", 90, 2, 20},
                                           Case{"inverting", 150, 2, 10},
                                           Case{"deep_inversion", 165, 0.5, 5},
                                           Case{"zero_firing", 0, 10, 15}),
                         case_name);

// Where α + μ would pass 180°: α* = acos(2ωL_s I_d / Vm − 1). Just before it
// every commutation completes, with μ to 180° − α*; just after, each fails,
// and the run says so.
TEST(FullBridgeRippleFree, CommutationFailsWhereAlphaPlusMuPasses180) {
  const double ls = 10e-3, id = 20;
  const double limit = std::acos(2 * w * ls * id / vm - 1) * 180 / pi;
  const sim::SteadyState before = sim::ripple_free_steady({vrms, 50, limit - 0.5, id, ls, false});
  EXPECT_FALSE(before.commutation_fails);
  EXPECT_LE(limit - 0.5 + before.overlap, 180);
  const sim::SteadyState after = sim::ripple_free_steady({vrms, 50, limit + 0.5, id, ls, false});
  EXPECT_TRUE(after.commutation_fails);
  EXPECT_NEAR(after.failed_at, (limit + 0.5) / 360 / 50, 1e-15);
  // The outgoing pair keeps the load: the incoming one's current is out
  // at 360° − α, and the load sees −v_s after, positive while v_s < 0.
  const sim::Waveforms run = sim::ripple_free_bridge({vrms, 50, limit + 0.5, id, ls, false}, 0.02);
  const sim::Waveform &vo = *run.amplitude(3), &vs = *run.amplitude(2);
  const auto out_at = static_cast<std::size_t>(std::ceil((360 - limit - 0.5) / 360 * 2000)) + 1;
  EXPECT_GT(vo[out_at], 0);
  EXPECT_EQ(vo[out_at], -vs[out_at]);
  const sim::FormTexts form = [&] {
    sim::FormTexts f;
    f.alpha = std::to_string(static_cast<int>(std::ceil(limit + 0.5)));  // a whole number
    f.own["idc"] = "20";
    f.own["lsource"] = "10";
    return f;
  }();
  sim::SimState s;
  const sim::Outcome o = sim::simulate(s, sim::known_converter("full-wave"), form);
  ASSERT_EQ(o.kind, sim::Outcome::completed) << o.error;
  bool said = false;
  for (const std::string& warning : o.warnings) {
    said = said || warning.find("commutation fails") != std::string::npos;
  }
  EXPECT_TRUE(said);
}

// The half-controlled bridge: V_d = (√2 V / π)(1 + cos α), its supply
// current the quasi-square ±I_d of width 180° − α, displaced by α / 2.
TEST(HalfControlledRippleFree, QuasiSquareSupplyCurrent) {
  for (double alpha : {0.0, 45.0, 90.0, 135.0}) {
    SCOPED_TRACE(alpha);
    const double a = alpha * pi / 180, id = 12;
    const sim::SteadyState st = sim::ripple_free_steady({vrms, 50, alpha, id, 0, true});
    EXPECT_NEAR(st.v_mean, vm / pi * (1 + std::cos(a)), 1e-9 * vm);
    EXPECT_NEAR(st.supply.amplitude(1), 4 / pi * id * std::cos(a / 2), 1e-9 * id);
    EXPECT_NEAR(st.displacement_factor, std::cos(a / 2), 1e-9);
    EXPECT_NEAR(st.supply.rms, id * std::sqrt((pi - a) / pi), 1e-9 * id);
    EXPECT_NEAR(vm * st.supply.b[1] / 2, st.v_mean * id, 1e-9 * vm * id);
  }
}

sim::FormTexts bridge_form(const char* l, const char* idc) {
  sim::FormTexts f;
  f.alpha = "40";
  f.rload = "10";
  f.lload = l;
  f.eload = "0";
  f.steady = true;
  f.own["idc"] = idc;
  return f;
}

// An R-L load's results approach the ripple-free load's of the same mean
// current as L grows: V_d, the supply current's displacement and power
// factors.
TEST(FullBridgeRippleFree, AnRLLoadApproachesItAsLGrows) {
  const sim::ConverterSpec& c = sim::known_converter("full-wave");
  const double vd = 2 * vm / pi * std::cos(40 * pi / 180);
  sim::SimState ripple_free;
  ASSERT_EQ(sim::simulate(ripple_free, c, bridge_form("0", std::to_string(vd / 10).c_str())).kind,
            sim::Outcome::completed);
  const sim::SteadyState& ideal = ripple_free.load->steady;
  double last_pf = 1, last_df = 1;
  for (const char* l : {"100", "1000", "10000"}) {
    sim::SimState s;
    ASSERT_EQ(sim::simulate(s, c, bridge_form(l, "0")).kind, sim::Outcome::completed);
    const sim::SteadyState& st = s.load->steady;
    EXPECT_NEAR(st.v_mean, ideal.v_mean, 1e-9 * vm) << l;
    const double pf = std::fabs(st.power_factor - ideal.power_factor);
    const double df = std::fabs(st.displacement_factor - ideal.displacement_factor);
    EXPECT_LT(pf, last_pf) << l;
    EXPECT_LT(df, last_df) << l;
    last_pf = pf;
    last_df = df;
  }
  EXPECT_LT(last_pf, 1e-3);
  EXPECT_LT(last_df, 1e-3);
}

// Entries the ripple-free load cannot take are refused, naming them; with
// it, R, L and E are not read, whatever their text.
TEST(FullBridgeRippleFree, RefusesWhatItCannotTakeAndReadsNoRLE) {
  const sim::ConverterSpec& c = sim::known_converter("full-wave");
  const struct {
    const char *idc, *ls, *alpha, *entry;
  } refused[] = {{"-1", "0", "30", "idc"},
                 {"10", "-2", "30", "lsource"},
                 {"10", "1", "-5", "alpha"},
                 {"10", "1", "190", "alpha"}};
  for (const auto& k : refused) {
    sim::FormTexts f = bridge_form("0", k.idc);
    f.own["lsource"] = k.ls;
    f.alpha = k.alpha;
    sim::SimState s;
    const sim::Outcome o = sim::simulate(s, c, f);
    EXPECT_EQ(o.kind, sim::Outcome::failed) << k.idc << " " << k.ls << " " << k.alpha;
    EXPECT_EQ(o.entry, k.entry) << o.error;
  }
  sim::FormTexts f = bridge_form("not a number", "10");
  f.rload = "";
  sim::SimState s;
  ASSERT_EQ(sim::simulate(s, c, f).kind, sim::Outcome::completed);
  EXPECT_EQ((*s.amplitude(4))[17], 10);
}

class SixPulseRippleFree : public ::testing::TestWithParam<Case> {};

// The six-pulse bridge: cos α − cos(α + μ) = 2ωL_s I_d / (√2 V_LL), V_d =
// (3√2 / π) V_LL cos α − 3ωL_s I_d / π; the three phases deliver V_d I_d.
// Without L_s phase a's current is the 120° block ±I_d: its fundamental
// (2√3 / π) I_d, in phase with the firing (DF = cos α), its RMS √(2/3) I_d.
TEST_P(SixPulseRippleFree, AsTheClosedForms) {
  const Case& k = GetParam();
  const double a = k.alpha * pi / 180, ls = k.ls_mh * 1e-3, vll = std::sqrt(3.0) * vrms;
  const sim::SteadyState st = sim::ripple_free_six_pulse_steady({vrms, 50, k.alpha, k.id, ls});
  const double mu = std::acos(std::cos(a) - 2 * w * ls * k.id / (std::numbers::sqrt2 * vll)) - a;
  EXPECT_NEAR(st.overlap, mu * 180 / pi, 1e-9);
  const double vd = 3 * std::numbers::sqrt2 / pi * vll * std::cos(a) - 3 * w * ls * k.id / pi;
  EXPECT_NEAR(st.v_mean, vd, 1e-9 * vll);
  EXPECT_NEAR(st.overlap_drop, 3 * w * ls * k.id / pi, 1e-9 * vll);
  EXPECT_NEAR(3 * vm * st.supply.b[1] / 2, vd * k.id, 1e-9 * vll * k.id);
  if (ls == 0) {
    EXPECT_NEAR(st.supply.amplitude(1), 2 * std::sqrt(3.0) / pi * k.id, 1e-9 * k.id);
    EXPECT_NEAR(st.displacement_factor, std::cos(a), 1e-9);
    EXPECT_NEAR(st.supply.rms, std::sqrt(2.0 / 3) * k.id, 1e-9 * k.id);
  } else {
    // The overlap delays the current by about μ / 2.
    EXPECT_NEAR(st.displacement_factor, std::cos(a + mu / 2), 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SixPulseRippleFree,
                         ::testing::Values(Case{"ideal_supply", 30, 0, 10},
                                           Case{"ideal_inverting", 150, 0, 10},
                                           Case{"rectifying", 30, 2, 20}, Case{"at_90", 90, 1, 20},
                                           Case{"inverting", 140, 2, 15}),
                         case_name);

// The waveforms as the steady state has them: the load sees the mean of
// the two line voltages while a commutation lasts; and what it cannot
// follow it refuses, naming why.
TEST(SixPulseRippleFree, WaveformsAndRefusals) {
  const sim::RippleFreeSixPulse in{vrms, 50, 30, 20, 2e-3};
  const sim::Waveforms w6 = sim::ripple_free_six_pulse(in, 0.02);
  const sim::Waveform &vo = *w6.amplitude(5), &va = *w6.amplitude(2), &vb = *w6.amplitude(3),
                      &vc = *w6.amplitude(4);
  // Pair ac is fired at 90° + 30° of phase a's angle: the bottom turns
  // from b to c, and the load sees v_a − (v_b + v_c) / 2 until μ on.
  const auto inside = static_cast<std::size_t>(std::lround(121.0 / 360 * 2000));
  EXPECT_NEAR(vo[inside], va[inside] - (vb[inside] + vc[inside]) / 2, 1e-9 * vm);
  double sum = 0;
  for (std::size_t i = 0; i < 2000; ++i) sum += vo[i];
  const sim::SteadyState st = sim::ripple_free_six_pulse_steady(in);
  EXPECT_NEAR(sum / 2000, st.v_mean, 2e-3 * st.v_mean);
  sim::FormTexts f;
  f.own["idc"] = "20";
  f.own["lsource"] = "2";
  const sim::ConverterSpec& c = sim::known_converter("three-phase-bridge");
  for (const auto& [alpha, ls, entry] :
       {std::tuple{"175", "2", "alpha"}, std::tuple{"30", "60", "lsource"}}) {
    f.alpha = alpha;
    f.own["lsource"] = ls;
    sim::SimState s;
    const sim::Outcome o = sim::simulate(s, c, f);
    EXPECT_EQ(o.kind, sim::Outcome::failed) << alpha;
    EXPECT_EQ(o.entry, std::string(entry)) << o.error;
  }
}

// The characteristic's textbook curve with a ripple-free load is the
// overlap's: (2√2 / π) V cos α − (2 / π) ωL_s I_d for the single-phase
// bridge, (3√2 / π) V_LL cos α − 3ωL_s I_d / π for the six-pulse one; none
// where the commutation fails (single phase) or is refused (three-phase).
TEST(RippleFreeCharacteristic, ClosedFormIsTheOverlaps) {
  sim::FormTexts f;
  f.own["idc"] = "10";
  f.own["lsource"] = "5";
  const sim::Settings in = study::closed_form_settings(f);
  const double ls = 5e-3, id = 10, vll = std::sqrt(3.0) * vrms;
  const sim::ConverterSpec &one = sim::known_converter("full-wave"),
                           &six = sim::known_converter("three-phase-bridge");
  for (double alpha : {0.0, 60.0, 120.0, 150.0}) {
    const double a = alpha * pi / 180;
    EXPECT_NEAR(study::closed_form(one, in, alpha),
                2 * vm / pi * std::cos(a) - 2 / pi * w * ls * id, 1e-9 * vm)
        << alpha;
    EXPECT_NEAR(study::closed_form(six, in, alpha),
                3 * std::numbers::sqrt2 / pi * vll * std::cos(a) - 3 * w * ls * id / pi, 1e-9 * vll)
        << alpha;
  }
  EXPECT_TRUE(std::isnan(study::closed_form(one, in, 175)));
  EXPECT_TRUE(std::isnan(study::closed_form(six, in, 175)));
}

// What a run says of itself: the supply's inductance in its description,
// the overlap's figures only where the converter has one, and a failed
// commutation's DC supply current beside the harmonic verdict.
TEST(RippleFreeRun, SaysWhatItWasComputedFrom) {
  sim::FormTexts f;
  f.alpha = "170";
  f.own["idc"] = "10";
  f.own["lsource"] = "5";
  sim::SimState full;
  ASSERT_EQ(sim::simulate(full, sim::known_converter("full-wave"), f).kind,
            sim::Outcome::completed);
  EXPECT_NE(sim::describe(full).find("source inductance 5 mH"), std::string::npos)
      << sim::describe(full);
  const auto supply = study::supply_side(full);
  ASSERT_TRUE(supply);
  EXPECT_NE(supply->class_a.note.find("DC component"), std::string::npos) << supply->class_a.note;
  sim::SimState half;
  f.alpha = "60";
  ASSERT_EQ(sim::simulate(half, sim::known_converter("half-controlled"), f).kind,
            sim::Outcome::completed);
  EXPECT_EQ(sim::describe(half).find("source inductance"), std::string::npos);
  for (const study::SteadyFigure& figure :
       study::steady_figures(*half.load, sim::known_converter("half-controlled"))) {
    EXPECT_NE(std::string(figure.key), "overlap_deg");
    EXPECT_NE(std::string(figure.key), "commutation");
  }
}

}  // namespace
