// What a converter draws from its supply, against independent closed forms
// and integrals: the regulator with a resistor order by order, the
// ripple-free square and 120° block currents, the three-phase bridge's
// blocks with a resistor, and the power balance of the ideal converters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/harmonic_limits.h"
#include "sim/load.h"
#include "sim/simulate.h"
#include "sim_helpers.h"
#include "study/characteristic.h"
#include "study/steady.h"
#include "study/supply.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double sqrt2 = std::numbers::sqrt2;
const double vm = 230 * sqrt2;

sim::FormTexts form(double alpha, double r, double l_mh, double e = 0) {
  sim::FormTexts f;
  f.alpha = std::to_string(static_cast<int>(alpha));
  f.rload = std::to_string(r);
  f.lload = std::to_string(l_mh);
  f.eload = std::to_string(e);
  f.steady = true;
  return f;
}

sim::SimState run(int type, double alpha, double r, double l_mh, double e = 0) {
  sim::SimState s;
  EXPECT_EQ(sim::simulate(s, type, form(alpha, r, l_mh, e)).kind, sim::Outcome::completed);
  return s;
}

// The orders that fail Class A, from a list of RMS values by order.
std::vector<int> failing(const std::vector<double>& orders) {
  std::vector<int> out;
  for (int h = 2; h <= 40; ++h) {
    if (orders[h] > analysis::class_a_limit(h)) out.push_back(h);
  }
  return out;
}

// The regulator with a resistor, order by order against the textbook's
// integrals: I3 and I15, the orders that fail and the verdict. 46.16 Ω puts
// I15 within 0.1 % under its limit at 40° and 140° (0.14988 A of 0.15 A):
// it passes, and says it is at the limit.
struct Dimmer {
  double r, alpha;
};

class ExactDimmer : public ::testing::TestWithParam<Dimmer> {};

TEST_P(ExactDimmer, OrderByOrderAsTheIntegralsGiveThem) {
  const auto [r, alpha] = GetParam();
  const double a = convsim_test::radians(alpha);
  const auto side = study::supply_side(run(4, alpha, r, 0));
  ASSERT_TRUE(side);
  std::vector<double> orders(41, 0.0);
  for (int h = 1; h <= 40; ++h) orders[h] = convsim_test::dimmer_harmonic(vm, r, a, h) / sqrt2;
  const double i1 = orders[1];
  for (int h = 1; h <= 40; ++h) {
    EXPECT_NEAR(side->harmonics[h] / sqrt2, orders[h], 1e-12 * i1) << "h = " << h;
  }
  EXPECT_NEAR(side->i_rms, convsim_test::regulator_rms(vm, a) / r, 1e-12 * i1);
  EXPECT_NEAR(side->i1_rms, i1, 1e-12 * i1);
  EXPECT_EQ(side->class_a.failing(), failing(orders));
  EXPECT_EQ(side->class_a.verdict,
            failing(orders).empty() ? analysis::Verdict::pass : analysis::Verdict::fail);
  const analysis::LimitRow& third = side->class_a.rows[1];
  const analysis::LimitRow& fifteenth = side->class_a.rows[13];
  ASSERT_EQ(third.order, 3);
  ASSERT_EQ(fifteenth.order, 15);
  EXPECT_NEAR(third.rms, orders[3], 1e-12 * i1);
  EXPECT_NEAR(fifteenth.rms, orders[15], 1e-12 * i1);
  const bool close = std::fabs(orders[15] - 0.15) <= 0.15e-3;
  EXPECT_EQ(fifteenth.at_limit(), close) << orders[15];
  // A resistor: P = I²R, the power factor V_o,rms / V, and the peak the
  // supply's at 90° or at the firing, whichever comes later.
  EXPECT_NEAR(side->active, side->i_rms * side->i_rms * r, 1e-12 * side->apparent);
  EXPECT_NEAR(side->power_factor, convsim_test::regulator_rms(vm, a) / 230, 1e-12);
  EXPECT_NEAR(side->i_peak, vm / r * (alpha <= 90 ? 1 : std::sin(a)), 1e-12 * vm / r);
}

INSTANTIATE_TEST_SUITE_P(Regulator, ExactDimmer,
                         ::testing::Values(Dimmer{52.9, 30}, Dimmer{52.9, 40}, Dimmer{52.9, 90},
                                           Dimmer{52.9, 140}, Dimmer{26.45, 30}, Dimmer{26.45, 40},
                                           Dimmer{26.45, 90}, Dimmer{26.45, 140}, Dimmer{46.16, 40},
                                           Dimmer{46.16, 140}));

// The orders at the limit are said in the verdict's row and in their own.
TEST(ExactDimmerRows, SayWhereAnOrderIsAtItsLimit) {
  const auto side = study::supply_side(run(4, 140, 46.16, 0));
  ASSERT_TRUE(side);
  EXPECT_EQ(side->class_a.verdict, analysis::Verdict::pass);
  bool verdict = false, row = false;
  for (const study::ReportRow& r : study::supply_rows(*side)) {
    if (r.what == "IEC 61000-3-2 Class A") {
      verdict = true;
      EXPECT_EQ(r.value, "pass; within 0.1 % of the limit at h = 15");
    }
    if (r.what == "h = 15") {
      row = true;
      EXPECT_NE(r.value.find("at the limit"), std::string::npos) << r.value;
      EXPECT_EQ(r.value.find("fails"), std::string::npos) << r.value;
    }
  }
  EXPECT_TRUE(verdict && row);
}

// Ripple-free square and block currents (L of 10⁶ H): the single-phase
// bridge draws ±Id, I_s1 = (2√2/π) Id, odd orders at I_s1 / h, no even ones,
// PF 0.9003 cos α; the six-pulse bridge 120° blocks, I_s1 = (√6/π) Id,
// orders 6k ± 1 at I_s1 / h, no others, PF (3/π) cos α.
struct Square {
  int type;
  double alpha;
};

class RippleFree : public ::testing::TestWithParam<Square> {};

TEST_P(RippleFree, OrdersAndFactorsOfTheTextbook) {
  const auto [type, alpha] = GetParam();
  const bool six = type == 6;
  const double a = convsim_test::radians(alpha), r = 10;
  const double vd = (six ? 3 * std::sqrt(6.0) / pi : 2 * sqrt2 / pi) * 230 * std::cos(a);
  const double id = vd / r;
  const double i1 = (six ? std::sqrt(6.0) / pi : 2 * sqrt2 / pi) * id;
  const auto side = study::supply_side(run(type, alpha, r, 1e9));
  ASSERT_TRUE(side);
  const double ripple = 1e-6 * id;
  EXPECT_NEAR(side->i_rms, six ? std::sqrt(2.0 / 3) * id : id, ripple);
  EXPECT_NEAR(side->i1_rms, i1, ripple);
  EXPECT_NEAR(side->i1_phase, -alpha, 1e-6);
  for (int h = 2; h <= 40; ++h) {
    const bool present = six ? (h % 6 == 1 || h % 6 == 5) : h % 2 == 1;
    if (present) {
      EXPECT_NEAR(side->harmonics[h] / sqrt2, i1 / h, ripple) << "h = " << h;
    } else {
      EXPECT_LE(side->harmonics[h], 1e-12 * id) << "h = " << h;
    }
  }
  EXPECT_NEAR(side->displacement_factor, std::cos(a), 1e-6);
  EXPECT_NEAR(side->power_factor, (six ? 3 / pi : 2 * sqrt2 / pi) * std::cos(a), 1e-6);
  EXPECT_EQ(side->phases, six ? 3 : 1);
}

INSTANTIATE_TEST_SUITE_P(Bridges, RippleFree,
                         ::testing::Values(Square{2, 0}, Square{2, 30}, Square{2, 60}, Square{6, 0},
                                           Square{6, 30}, Square{6, 60}));

// The amplitude of order h of a current of period 2π in θ, smooth on each
// of its pieces and 0 between them, by Simpson's rule: an integral of the
// waveform as the textbook draws it, nothing of the program's.
struct Piece {
  double from, to;  // θ, radians
  std::function<double(double)> i;
};

double amplitude(const std::vector<Piece>& pieces, int h) {
  constexpr int n = 20000;  // intervals a piece, even
  double c = 0, s = 0;
  for (const Piece& p : pieces) {
    const double d = (p.to - p.from) / n;
    for (int k = 0; k <= n; ++k) {
      const double t = p.from + k * d;
      const double w = (k == 0 || k == n ? 1 : k % 2 == 1 ? 4 : 2) * d / 3;
      c += w * p.i(t) * std::cos(h * t);
      s += w * p.i(t) * std::sin(h * t);
    }
  }
  return std::hypot(c, s) / pi;
}

// The three-phase bridge with a resistor: pair k (a+b−, a+c−, b+c−, b+a−,
// c+a−, c+b−) sees √3 Vm sin(θ + 30° − 60° k) from its firing at
// 30° + α + 60° k until the next pair's firing or its voltage's zero;
// phase a carries +i under pairs 0 and 1 and −i under 3 and 4. R = 100 Ω,
// α = 90° fails at 19, 23, 31 and 35 (I35 = 0.06460 A against 0.0643 A).
class BlockBridge : public ::testing::TestWithParam<double> {};

TEST_P(BlockBridge, OrdersOfTheBlocks) {
  const double alpha = GetParam(), r = 100, deg = pi / 180;
  const auto side = study::supply_side(run(6, alpha, r, 0));
  ASSERT_TRUE(side);
  std::vector<Piece> pieces;
  const double sign[6] = {1, 1, 0, -1, -1, 0};
  for (int k = 0; k < 6; ++k) {
    if (sign[k] == 0) continue;
    const double on = (30 + alpha + 60 * k) * deg;
    const double off = std::min(on + 60 * deg, (150 + 60 * k) * deg);
    const double shift = (30 - 60 * k) * deg, g = sign[k] * std::sqrt(3.0) * vm / r;
    pieces.push_back({on, off, [=](double t) { return g * std::sin(t + shift); }});
  }
  std::vector<double> orders(41, 0.0);
  for (int h = 1; h <= 40; ++h) orders[h] = amplitude(pieces, h) / sqrt2;
  for (int h = 1; h <= 40; ++h) {
    EXPECT_NEAR(side->harmonics[h] / sqrt2, orders[h], 1e-10 * orders[1]) << "h = " << h;
    // Balanced: no even orders, no multiples of 3.
    if (h % 2 == 0 || h % 3 == 0) {
      EXPECT_LE(side->harmonics[h], 1e-12 * orders[1]) << h;
    }
  }
  EXPECT_EQ(side->class_a.failing(), failing(orders));
  if (alpha == 90) {
    EXPECT_EQ(side->class_a.failing(), (std::vector<int>{19, 23, 31, 35}));
  }
}

INSTANTIATE_TEST_SUITE_P(Resistor, BlockBridge, ::testing::Values(0.0, 30.0, 60.0, 75.0, 90.0));

// What the supply gives is what R and E take, to 10⁻⁹, and the supply
// side's figures are the steady state's own: one value for one figure.
struct Balance {
  const char* what;
  int type;
  double alpha, r, l_mh, e;
};

class PowerBalance : public ::testing::TestWithParam<Balance> {};

TEST_P(PowerBalance, SupplyGivesWhatTheLoadTakes) {
  const Balance& b = GetParam();
  const sim::SimState s = run(b.type, b.alpha, b.r, b.l_mh, b.e);
  const auto side = study::supply_side(s);
  ASSERT_TRUE(side && s.load);
  const sim::SteadyState& st = s.load->steady;
  EXPECT_NEAR(side->active, st.p_r + st.p_e, 1e-9 * (st.p_r + std::fabs(st.p_e)));
  if (side->dc) return;
  EXPECT_NEAR(side->apparent * side->power_factor, side->active, 1e-12 * side->apparent);
  EXPECT_NEAR(side->power_factor, side->distortion_factor * side->displacement_factor, 1e-12);
  for (const study::SteadyFigure& f : study::steady_figures(*s.load, s.description())) {
    if (std::string(f.key) == "power_factor") {
      EXPECT_EQ(f.value, side->power_factor);
    }
    if (std::string(f.key) == "displacement_factor") {
      EXPECT_EQ(f.value, side->displacement_factor);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Converters, PowerBalance,
                         ::testing::Values(Balance{"HalfWave", 1, 30, 10, 50, 20},
                                           Balance{"FullWave", 2, 45, 10, 100, 50},
                                           Balance{"FullWaveDiscontinuous", 2, 60, 10, 5, 100},
                                           Balance{"Regulator", 4, 60, 10, 20, 0},
                                           Balance{"SixPulse", 6, 30, 10, 20, 100},
                                           Balance{"SixPulseDiscontinuous", 6, 75, 10, 2, 0},
                                           Balance{"Chopper", 5, 0, 5, 2, 20}),
                         [](const auto& param) { return std::string(param.param.what); });

// The cases found wrong by a sampled supply side: the regulator at 90° into
// 52.9 Ω (PF 1/√2, 500 W, 3.07438 A) and the bridge into R-L-E at 45°
// (PF 0.643407).
TEST(ExactSupply, TheWorkedCases) {
  const auto dimmer = study::supply_side(run(4, 90, 52.9, 0));
  ASSERT_TRUE(dimmer);
  EXPECT_NEAR(dimmer->power_factor, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(dimmer->active, 230.0 * 230 / 52.9 / 2, 1e-9);
  EXPECT_NEAR(dimmer->i_rms, 230 / 52.9 / sqrt2, 1e-12);
  const auto bridge = study::supply_side(run(2, 45, 10, 100, 50));
  ASSERT_TRUE(bridge);
  EXPECT_NEAR(bridge->power_factor, 0.643407, 5e-7);
}

// 23 A is beyond the standard, whatever the fundamental; nothing conducting
// gives no verdict; the chopper's DC supply has no limits; the inverters
// draw from no supply the program models.
TEST(SupplySide, WhereThereIsNoPlainVerdict) {
  EXPECT_EQ(study::supply_side(run(4, 0, 10, 0))->class_a.verdict,
            analysis::Verdict::not_applicable);
  // The scope is the input current's RMS: 20 A here, though its
  // fundamental is under 16 A.
  const auto wide = study::supply_side(run(4, 130, 4, 0));
  EXPECT_GT(wide->i_rms, 16);
  EXPECT_LT(wide->i1_rms, 16);
  EXPECT_EQ(wide->class_a.verdict, analysis::Verdict::not_applicable);
  const auto none = study::supply_side(run(4, 180, 52.9, 0));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->i_rms, 0);
  EXPECT_EQ(none->class_a.verdict, analysis::Verdict::not_applicable);
  EXPECT_EQ(none->class_a.note, "no current is drawn");
  // No current: its powers are 0, not −0, whatever the angles say.
  for (const auto& blocked : {none, study::supply_side(run(6, 140, 10, 0))}) {
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->active, 0);
    EXPECT_FALSE(std::signbit(blocked->active));
    EXPECT_FALSE(std::signbit(blocked->reactive));
  }
  const auto dc = study::supply_side(run(5, 0, 10, 5));
  ASSERT_TRUE(dc && dc->dc);
  EXPECT_TRUE(dc->class_a.rows.empty());
  EXPECT_FALSE(study::supply_side(run(3, 0, 10, 0)));
}

// The characteristic of a 1 kW dimmer: Class A passes to about 50.5°, fails
// to about 129.5°, passes beyond; its supply power factor is V_o,rms / V,
// the same number as a run's at that angle.
TEST(SupplyCharacteristic, DimmerPassesOutsideTheFailingAngles) {
  const study::Characteristic c =
      study::sweep(sim::known_converter("ac-regulator"), form(0, 52.9, 0));
  ASSERT_EQ(c.points.size(), 181u);
  for (const study::CharacteristicPoint& p : c.points) {
    if (p.x >= 180) {
      // Nothing conducts: no verdict, and no THD of a voltage that is not there.
      EXPECT_TRUE(std::isnan(p.class_a_margin));
      EXPECT_TRUE(std::isnan(p.thd));
      continue;
    }
    const bool fails = p.x >= 51 && p.x <= 129;
    EXPECT_EQ(p.class_a_margin < 0, fails) << p.x << " " << p.class_a_margin;
    EXPECT_NEAR(p.supply_pf, convsim_test::regulator_rms(vm, p.x * pi / 180) / 230, 1e-12) << p.x;
  }
  const auto side = study::supply_side(run(4, 45, 52.9, 0));
  EXPECT_EQ(c.points[45].supply_pf, side->power_factor);
  EXPECT_EQ(c.points[45].supply_thd, *side->thd);
  EXPECT_EQ(c.points[45].class_a_margin, side->class_a.worst()->share() * 100);
  // The CSV carries them.
  EXPECT_NE(study::characteristic_csv(c).find("Class A worst margin in %"), std::string::npos);
}

}  // namespace
