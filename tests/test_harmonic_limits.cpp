// The supply-current limits of IEC 61000-3-2 Class A: the limits as the
// standard tabulates them, and the worked dimmer cases on the AC regulator.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "analysis/harmonic_limits.h"
#include "sim_helpers.h"

namespace {

// The standard's table, order by order.
TEST(ClassALimits, AreTheTabulatedOnes) {
  const std::vector<std::pair<int, double>> table = {{2, 1.08},
                                                     {3, 2.30},
                                                     {4, 0.43},
                                                     {5, 1.14},
                                                     {6, 0.30},
                                                     {7, 0.77},
                                                     {8, 0.23},
                                                     {9, 0.40},
                                                     {10, 0.184},
                                                     {11, 0.33},
                                                     {13, 0.21},
                                                     {15, 0.15},
                                                     {16, 0.115},
                                                     {21, 0.15 * 15 / 21},
                                                     {39, 0.15 * 15 / 39},
                                                     {40, 0.046}};
  for (const auto& [h, limit] : table) EXPECT_NEAR(analysis::class_a_limit(h), limit, 1e-12) << h;
  EXPECT_EQ(analysis::class_a_limit(1), 0);
  EXPECT_EQ(analysis::class_a_limit(41), 0);
}

// The supply current of the AC regulator with a resistor R at 230 V, 50 Hz,
// fired at α (degrees): its RMS value, and its orders' RMS values from the
// textbook's integrals.
struct Current {
  double rms;
  std::vector<double> orders;  // [h], h = 1 .. 40
};

Current dimmer(double r, double alpha) {
  const double vm = 230 * std::sqrt(2.0), a = convsim_test::radians(alpha);
  Current c{convsim_test::regulator_rms(vm, a) / r, std::vector<double>(41, 0.0)};
  for (int h = 1; h <= 40; ++h) {
    c.orders[h] = convsim_test::dimmer_harmonic(vm, r, a, h) / std::sqrt(2.0);
  }
  return c;
}

analysis::ClassACheck check(const Current& c, double supply = 230) {
  return analysis::check_class_a(c.rms, c.orders, supply);
}

struct Dimmer {
  double r;  // Ω: 52.9 is 1 kW at 230 V, 26.45 is 2 kW
  double alpha;
  analysis::Verdict verdict;
  bool third_fails;
};

class ClassADimmer : public ::testing::TestWithParam<Dimmer> {};

// A 1 kW dimmer keeps h = 3 under 2.30 A at every α but fails orders 15 to
// 39 from about 50.5° to 129.5°; a 2 kW one fails from about 21° to 159°,
// h = 3 itself between about 66° and 114°.
TEST_P(ClassADimmer, VerdictOnEitherSideOfTheLimits) {
  const Dimmer& d = GetParam();
  const analysis::ClassACheck c = check(dimmer(d.r, d.alpha));
  EXPECT_EQ(c.verdict, d.verdict) << d.alpha;
  ASSERT_EQ(c.rows.size(), 39u);
  EXPECT_EQ(c.rows[1].order, 3);
  EXPECT_EQ(c.rows[1].margin < 0, d.third_fails) << c.rows[1].rms;
  EXPECT_TRUE(c.note.empty()) << c.note;
}

using analysis::Verdict;
INSTANTIATE_TEST_SUITE_P(
    WorkedCases, ClassADimmer,
    ::testing::Values(
        Dimmer{52.9, 0, Verdict::pass, false}, Dimmer{52.9, 50, Verdict::pass, false},
        Dimmer{52.9, 51, Verdict::fail, false}, Dimmer{52.9, 90, Verdict::fail, false},
        Dimmer{52.9, 129, Verdict::fail, false}, Dimmer{52.9, 130, Verdict::pass, false},
        Dimmer{26.45, 20, Verdict::pass, false}, Dimmer{26.45, 22, Verdict::fail, false},
        Dimmer{26.45, 65, Verdict::fail, false}, Dimmer{26.45, 67, Verdict::fail, true},
        Dimmer{26.45, 113, Verdict::fail, true}, Dimmer{26.45, 115, Verdict::fail, false},
        Dimmer{26.45, 158, Verdict::fail, false}, Dimmer{26.45, 160, Verdict::pass, false}));

// The third harmonic of a 1 kW dimmer at 90°: 1.384 A, its largest; of a
// 2 kW one, twice that.
TEST(ClassADimmerThird, AtNinetyDegrees) {
  EXPECT_NEAR(dimmer(52.9, 90).orders[3], 1.384, 1e-3);
  EXPECT_NEAR(dimmer(26.45, 90).orders[3], 2.768, 2e-3);
}

// Above 16 A the standard does not apply; at 120 V its limits were not made
// for the supply; short of order 40 there is no verdict. Within 0.1 % of a
// limit, either side, an order is at it.
TEST(ClassACheck, SaysWhereItGivesNoPlainVerdict) {
  const analysis::ClassACheck big = check(dimmer(10, 0));  // 23 A
  EXPECT_EQ(big.verdict, Verdict::not_applicable);
  EXPECT_TRUE(big.rows.empty());
  EXPECT_NE(big.note.find("does not apply"), std::string::npos);
  const analysis::ClassACheck other = check(dimmer(52.9, 0), 120);
  EXPECT_EQ(other.verdict, Verdict::pass);
  EXPECT_NE(other.note.find("230 V"), std::string::npos);
  Current short_of = dimmer(52.9, 0);
  short_of.orders.resize(20);
  const analysis::ClassACheck shorter = check(short_of);
  EXPECT_EQ(shorter.verdict, Verdict::not_applicable);
  EXPECT_NE(shorter.note.find("order 19"), std::string::npos) << shorter.note;
  EXPECT_STREQ(analysis::verdict_key(Verdict::not_applicable), "not_applicable");

  Current close{0.2, std::vector<double>(41, 0.0)};
  close.orders[1] = 0.15;
  close.orders[15] = 0.15 * 1.0009;            // fails, at the limit
  close.orders[17] = 0.15 * 15 / 17 * 0.9991;  // passes, at the limit
  close.orders[19] = 0.15 * 15 / 19 * 0.998;   // passes
  const analysis::ClassACheck near = check(close);
  EXPECT_EQ(near.failing(), std::vector<int>{15});
  EXPECT_EQ(near.at_limit(), (std::vector<int>{15, 17}));
  EXPECT_EQ(near.worst()->order, 15);
  EXPECT_NEAR(near.worst()->share(), -0.0009, 1e-12);
}

}  // namespace

namespace {

// Class D: mA per watt for the odd orders, each capped at Class A's.
TEST(ClassDLimits, PerWattAndCappedAtClassA) {
  const struct {
    int h;
    double watts, limit;
  } table[] = {{3, 100, 0.34},        {5, 100, 0.19},   {7, 100, 0.10},
               {9, 100, 0.05},        {11, 100, 0.035}, {13, 100, 0.0385 / 13 * 10},
               {39, 100, 0.385 / 39}, {3, 600, 2.04},   {5, 600, 1.14},
               {7, 600, 0.60},        {15, 600, 0.15},  {21, 600, 0.15 * 15 / 21},
               {2, 300, 0},           {4, 300, 0},      {40, 300, 0},
               {41, 300, 0}};
  for (const auto& k : table) {
    EXPECT_NEAR(analysis::class_d_limit(k.h, k.watts), k.limit, 1e-12) << k.h << " " << k.watts;
  }
}

// From 75 W (not included) to 600 W; the odd orders 3 to 39, each against
// its limit for the power drawn.
TEST(ClassDCheck, AppliesFrom75To600Watts) {
  std::vector<double> orders(41, 0.0);
  orders[1] = 1;
  for (double watts : {75.0, 600.01, 2000.0, 10.0}) {
    const analysis::ClassACheck d = analysis::check_class_d(1.2, orders, 230, watts);
    EXPECT_EQ(d.verdict, analysis::Verdict::not_applicable) << watts;
    EXPECT_NE(d.note.find("above 75 W and up to 600 W"), std::string::npos) << d.note;
    EXPECT_STREQ(d.iec_class, "D");
  }
  orders[3] = 0.339;
  orders[5] = 0.18;
  orders[4] = 5;  // no even order is limited
  analysis::ClassACheck d = analysis::check_class_d(1.2, orders, 230, 100);
  EXPECT_EQ(d.verdict, analysis::Verdict::pass);
  ASSERT_EQ(d.rows.size(), 19u);
  EXPECT_EQ(d.rows.front().order, 3);
  EXPECT_EQ(d.rows.back().order, 39);
  EXPECT_NEAR(d.rows[0].margin, 0.001, 1e-12);
  orders[5] = 0.2;
  d = analysis::check_class_d(1.2, orders, 230, 100);
  EXPECT_EQ(d.verdict, analysis::Verdict::fail);
  EXPECT_EQ(d.failing(), std::vector<int>{5});
  // Above 16 A the standard does not apply, whatever the class.
  EXPECT_EQ(analysis::check_class_d(17, orders, 230, 500).verdict,
            analysis::Verdict::not_applicable);
}

}  // namespace
