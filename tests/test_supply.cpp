// What a converter draws from its supply, against the closed forms: the
// ripple-free square and 120° block currents, the regulator with a
// resistor, and the power balance of the ideal converters.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "sim/load.h"
#include "sim/simulate.h"
#include "study/characteristic.h"
#include "study/supply.h"

namespace {

constexpr double pi = std::numbers::pi;

sim::SimState run(int type, double alpha, double r, double l_mh, double e = 0) {
  sim::FormTexts f;
  f.alpha = std::to_string(static_cast<int>(alpha));
  f.rload = std::to_string(r);
  f.lload = std::to_string(l_mh);
  f.eload = std::to_string(e);
  f.steady = true;
  sim::SimState s;
  EXPECT_EQ(sim::simulate(s, type, f).kind, sim::Outcome::completed);
  return s;
}

// The THD of a wave whose odd harmonics are I_1 / h, counted to order 40:
// √(Σ 1/h²) over odd h from 3 to 39 (48.34 % with every order).
double square_thd_to_40() {
  double sum = 0;
  for (int h = 3; h <= 39; h += 2) sum += 1.0 / (h * h);
  return std::sqrt(sum);
}

// Full-wave bridge, ripple-free Id: a square wave ±Id; I_s1 = (2√2/π) Id,
// displacement cos α, power factor (2√2/π) cos α.
TEST(SupplySide, BridgeDrawsASquareWave) {
  for (double a : {0.0, 30.0, 60.0}) {
    const sim::SimState s = run(2, a, 20, 100000);
    const auto side = study::supply_side(s);
    ASSERT_TRUE(side);
    const double id = s.load->steady.i_mean;
    EXPECT_NEAR(side->i_rms, id, 2e-3 * id) << a;
    EXPECT_NEAR(side->i1_rms, 2 * std::numbers::sqrt2 / pi * id, 2e-3 * id) << a;
    EXPECT_NEAR(*side->thd, square_thd_to_40(), 2e-3) << a;
    EXPECT_NEAR(side->displacement_factor, std::cos(a * pi / 180), 1e-3) << a;
    EXPECT_NEAR(side->i1_phase, -a, 0.1) << a;
    EXPECT_NEAR(side->power_factor, 2 * std::numbers::sqrt2 / pi * std::cos(a * pi / 180), 2e-3);
    // The supply gives what R and E take.
    EXPECT_NEAR(side->active, s.load->steady.p_load, 1e-3 * side->apparent) << a;
  }
}

// The three-phase bridge, ripple-free: the power factor (3/π) cos α, the
// powers of all three phases.
TEST(SupplySide, SixPulseBridgePowerFactor) {
  const sim::SimState s = run(6, 30, 20, 100000);
  const auto side = study::supply_side(s);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->phases, 3);
  EXPECT_NEAR(side->power_factor, 3 / pi * std::cos(pi / 6), 2e-3);
  EXPECT_NEAR(side->active, s.load->steady.p_load, 1e-3 * side->apparent);
}

// The regulator with a resistor: the power factor is V_o,rms / V =
// √((π − α + sin 2α / 2) / π), and the current is in phase at α = 0.
TEST(SupplySide, RegulatorWithAResistor) {
  for (double a : {0.0, 45.0, 90.0, 135.0}) {
    const sim::SimState s = run(4, a, 52.9, 0);
    ASSERT_FALSE(s.load);
    const auto side = study::supply_side(s);
    ASSERT_TRUE(side);
    const double x = a * pi / 180;
    EXPECT_NEAR(side->power_factor, std::sqrt((pi - x + std::sin(2 * x) / 2) / pi), 2e-3) << a;
    EXPECT_NEAR(side->active, side->i_rms * side->i_rms * 52.9, 1e-3 * side->apparent) << a;
  }
  EXPECT_NEAR(study::supply_side(run(4, 0, 52.9, 0))->displacement_factor, 1, 1e-9);
}

// The 1 kW dimmer at 90° fails Class A; 23 A is beyond the standard; the
// chopper's DC supply has no limits, only its mean current and power.
TEST(SupplySide, ClassAVerdicts) {
  const auto dimmer = study::supply_side(run(4, 90, 52.9, 0));
  EXPECT_EQ(dimmer->class_a.verdict, analysis::Verdict::fail);
  // The orders that fail, as a list: "fail at h = 3, 5, ...".
  const std::vector<int> orders = dimmer->class_a.failing();
  ASSERT_GE(orders.size(), 2u);
  std::string listed = "fail at h = " + std::to_string(orders[0]);
  for (std::size_t k = 1; k < orders.size(); ++k) listed += ", " + std::to_string(orders[k]);
  bool found = false;
  for (const study::ReportRow& row : study::supply_rows(*dimmer)) {
    if (row.what != "IEC 61000-3-2 Class A") continue;
    found = true;
    EXPECT_EQ(row.value.substr(0, listed.size()), listed);
    EXPECT_TRUE(row.value.size() == listed.size() || row.value[listed.size()] == ';') << row.value;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(study::supply_side(run(4, 0, 52.9, 0))->class_a.verdict, analysis::Verdict::pass);
  const auto big = study::supply_side(run(4, 0, 10, 0));
  EXPECT_EQ(big->class_a.verdict, analysis::Verdict::not_applicable);
  // The scope is the input current's RMS: 20 A here, though its
  // fundamental is under 16 A.
  const auto wide = study::supply_side(run(4, 130, 4, 0));
  EXPECT_GT(wide->i_rms, 16);
  EXPECT_LT(wide->i1_rms, 16);
  EXPECT_EQ(wide->class_a.verdict, analysis::Verdict::not_applicable);
  // Nothing conducts: no verdict, and it says why.
  const auto none = study::supply_side(run(4, 180, 52.9, 0));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->i_rms, 0);
  EXPECT_EQ(none->class_a.verdict, analysis::Verdict::not_applicable);
  EXPECT_EQ(none->class_a.note, "no current is drawn");
  const sim::SimState chopper = run(5, 0, 10, 5);
  const auto dc = study::supply_side(chopper);
  ASSERT_TRUE(dc && dc->dc);
  EXPECT_TRUE(dc->class_a.rows.empty());
  EXPECT_NEAR(dc->active, chopper.load->steady.p_load, 1e-3 * dc->active);
  // The inverters draw from no supply the program models.
  EXPECT_FALSE(study::supply_side(run(3, 0, 10, 0)));
}

}  // namespace

namespace {

// The characteristic of a 1 kW dimmer: Class A passes to about 50.5°, fails
// to about 129.5°, passes beyond; its supply power factor is V_o,rms / V.
TEST(SupplyCharacteristic, DimmerPassesOutsideTheFailingAngles) {
  sim::FormTexts f;
  f.rload = "52.9";
  const study::Characteristic c = study::sweep(sim::known_converter("ac-regulator"), f);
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
    const double x = p.x * pi / 180;
    EXPECT_NEAR(p.supply_pf, std::sqrt((pi - x + std::sin(2 * x) / 2) / pi), 2e-3) << p.x;
  }
  // The CSV carries them.
  EXPECT_NE(study::characteristic_csv(c).find("Class A worst margin in %"), std::string::npos);
}

}  // namespace
