/*
 * Checks period counting, nearest-sample lookup and range statistics on small inputs worked out by
 * hand. A longer sine record then compares the overload taking a `base::Control` with the plain
 * one. Ranges are half-open index pairs: first included, last excluded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/statistics.h"
#include "case_name.h"

namespace {

// The whole periods in a record: n samples span n steps, so 6000 samples
// of 10 us hold three periods of 50 Hz.
TEST(WholePeriodsIn, CountsTheRecordAsItsSamples) {
  EXPECT_EQ(analysis::whole_periods_in(6000, 1e-5, 50).periods, 3);
  EXPECT_EQ(analysis::whole_periods_in(6000, 1e-5, 50).samples, 6000u);
  EXPECT_EQ(analysis::whole_periods_in(60000, 1e-6, 1000).periods, 60);  // the chopper
  EXPECT_EQ(analysis::whole_periods_in(5999, 1e-5, 50).periods, 2);
  // Two periods are 4255.32 samples, cut to 4255; a third would need about 6383, more than the
  // record has.
  EXPECT_EQ(analysis::whole_periods_in(6000, 1e-5, 47).samples, 4255u);  // 2 x 2127.66
  EXPECT_EQ(analysis::whole_periods_in(1999, 1e-5, 50).periods, 0);
  // A zero or infinite frequency has no usable period, so the count is 0.
  EXPECT_EQ(analysis::whole_periods_in(6000, 1e-5, 0).periods, 0);
  EXPECT_EQ(analysis::whole_periods_in(6000, 1e-5, INFINITY).periods, 0);
}

TEST(Measure, NearestSampleAndStatistics) {
  const std::vector<double> t = {0.0, 0.1, 0.2, 0.3};
  EXPECT_EQ(analysis::nearest_sample(t, -5), 0u);
  // 0.14 and 0.16 lie either side of the midpoint 0.15.
  EXPECT_EQ(analysis::nearest_sample(t, 0.14), 1u);
  EXPECT_EQ(analysis::nearest_sample(t, 0.16), 2u);
  EXPECT_EQ(analysis::nearest_sample(t, 7), 3u);
  EXPECT_FALSE(analysis::nearest_sample({}, 1));

  const std::vector<double> v = {3, -4, 3, -4};
  const auto s = analysis::series_stats(v, 0, 4);
  EXPECT_EQ(s.count, 4u);
  EXPECT_DOUBLE_EQ(s.mean, -0.5);
  // The mean square is (9 + 16 + 9 + 16) / 4 = 12.5.
  EXPECT_DOUBLE_EQ(s.rms, std::sqrt(12.5));
  EXPECT_EQ(s.min, -4);
  EXPECT_EQ(s.max, 3);
  EXPECT_EQ(analysis::series_stats(v, 2, 2).count, 0u);
  // The end is clamped to the size, 4, leaving indices 1 to 3.
  EXPECT_EQ(analysis::series_stats(v, 1, 99).count, 3u);
}

}  // namespace

// On all cores, the statistics of a long range are those of one pass.
TEST(Measure, StatisticsOnAllCoresMatchOnePass) {
  std::vector<double> v(3'000'001);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.001 * static_cast<double>(i)) + 0.25;
  const auto one = analysis::series_stats(v, 17, v.size() - 3);
  const auto all = analysis::series_stats(v, 17, v.size() - 3, base::Control{});
  EXPECT_EQ(all.count, one.count);
  EXPECT_EQ(all.min, one.min);
  EXPECT_EQ(all.max, one.max);
  // Floating-point sums depend on the order of addition, hence a tolerance here, while count, min
  // and max must match exactly.
  EXPECT_NEAR(all.mean, one.mean, 1e-12);
  EXPECT_NEAR(all.rms, one.rms, 1e-12);
  EXPECT_EQ(analysis::series_stats(v, 5, 5, base::Control{}).count, 0u);
}
