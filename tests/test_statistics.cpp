#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/statistics.h"
#include "case_name.h"

namespace {

struct WindowCase {
  const char* name;
  double from, to, period;
  double want_to;
  long periods;
};

class WholePeriods : public testing::TestWithParam<WindowCase> {};

TEST_P(WholePeriods, KeepsTheLargestWholeNumberFromTheStart) {
  const auto& c = GetParam();
  const analysis::Window w = analysis::whole_periods(c.from, c.to, c.period);
  EXPECT_EQ(w.from, c.from);
  EXPECT_NEAR(w.to, c.want_to, 1e-15);
  EXPECT_EQ(w.periods, c.periods);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholePeriods,
    testing::Values(WindowCase{"two_and_a_bit", 0.005, 0.050, 0.02, 0.045, 2},
                    WindowCase{"exactly_three", 0.0, 0.06, 0.02, 0.06, 3},
                    WindowCase{"just_short_of_three", 0.0, 0.05999, 0.02, 0.04, 2},
                    WindowCase{"less_than_one", 0.001, 0.015, 0.02, 0.015, 0},
                    WindowCase{"no_period", 0.0, 0.06, 0.0, 0.06, 0},
                    WindowCase{"infinite_period", 0.0, 0.06, INFINITY, 0.06, 0}),
    CaseName{});

TEST(Measure, NearestSampleAndStatistics) {
  const std::vector<double> t = {0.0, 0.1, 0.2, 0.3};
  EXPECT_EQ(analysis::nearest_sample(t, -5), 0u);
  EXPECT_EQ(analysis::nearest_sample(t, 0.14), 1u);
  EXPECT_EQ(analysis::nearest_sample(t, 0.16), 2u);
  EXPECT_EQ(analysis::nearest_sample(t, 7), 3u);
  EXPECT_FALSE(analysis::nearest_sample({}, 1));

  const std::vector<double> v = {3, -4, 3, -4};
  const auto s = analysis::series_stats(v, 0, 4);
  EXPECT_EQ(s.count, 4u);
  EXPECT_DOUBLE_EQ(s.mean, -0.5);
  EXPECT_DOUBLE_EQ(s.rms, std::sqrt(12.5));
  EXPECT_EQ(s.min, -4);
  EXPECT_EQ(s.max, 3);
  EXPECT_EQ(analysis::series_stats(v, 2, 2).count, 0u);
  EXPECT_EQ(analysis::series_stats(v, 1, 99).count, 3u);
}

}  // namespace
