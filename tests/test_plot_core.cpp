#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "case_name.h"
#include "plot/minmax_pyramid.h"
#include "plot/view_history.h"

namespace {

using plot::MinMaxPyramid;

struct RangeCase {
  const char* name;
  std::size_t size;
  std::size_t repeats = 0;  // the waveform repeats its first samples so
};

class Pyramid : public testing::TestWithParam<RangeCase> {};

// Every range of a waveform gives the same extremes as a plain scan; a
// pyramid told that its waveform repeats too.
TEST_P(Pyramid, MatchesAPlainScanOnEveryKindOfRange) {
  const std::size_t n = GetParam().size, m = GetParam().repeats;
  std::mt19937 rng(42);
  std::normal_distribution<double> noise;
  std::vector<double> v(n);
  for (double& x : v) x = noise(rng);
  if (m > 0) {
    for (std::size_t i = m; i < n; ++i) v[i] = v[i % m];
  } else if (n > 100) {
    v[n / 2] = NAN;  // ignored
  }
  const MinMaxPyramid pyramid(v, m);

  std::uniform_int_distribution<std::size_t> pick(0, n);
  std::vector<std::pair<std::size_t, std::size_t>> ranges = {
      {0, n}, {0, 1}, {n / 3, n}, {1, n - 1}};
  for (int i = 0; i < 400; ++i) {
    std::size_t a = pick(rng), b = pick(rng);
    ranges.emplace_back(std::min(a, b), std::max(a, b));
  }
  for (auto [first, last] : ranges) {
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = first; i < std::min(last, n); ++i) {
      if (std::isnan(v[i])) continue;
      lo = std::min(lo, v[i]);
      hi = std::max(hi, v[i]);
    }
    const auto e = pyramid.range(v, first, last);
    ASSERT_EQ(e.min, lo) << first << ".." << last;
    ASSERT_EQ(e.max, hi) << first << ".." << last;
    if (first < n && !std::isnan(v[first])) {
      ASSERT_EQ(pyramid.at(v, first), v[first]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Pyramid,
                         testing::Values(RangeCase{"shorter_than_a_block", 37},
                                         RangeCase{"whole_blocks", 64 * 16},
                                         RangeCase{"odd_partial_tail", 64 * 13 + 5},
                                         RangeCase{"long", 200003},
                                         // Ranges moved back by whole periods.
                                         RangeCase{"repeating", 200003, 2000},
                                         RangeCase{"repeating_in_whole_blocks", 100000, 640},
                                         // Edges read across many periods.
                                         RangeCase{"repeating_every_three", 10007, 3},
                                         // Two periods are longer than all.
                                         RangeCase{"repeating_beyond_the_end", 5000, 4000}),
                         CaseName{});

TEST(Pyramid, EmptyRangesAndWaveformsHaveNoExtremes) {
  const std::vector<double> empty;
  EXPECT_TRUE(MinMaxPyramid(empty).range(empty, 0, 0).empty());
  const std::vector<double> v(100, 1.0);
  EXPECT_TRUE(MinMaxPyramid(v).range(v, 50, 50).empty());
  const std::vector<double> nans(100, NAN);
  EXPECT_TRUE(MinMaxPyramid(nans).range(nans, 0, 100).empty());
}

TEST(Pyramid, CostsLittleMemoryPerSample) {
  const std::vector<double> v(1 << 20, 0.5);
  EXPECT_LT(MinMaxPyramid(v).bytes(), v.size());  // under a byte per sample
}

plot::View view(double x0, double x1) { return {x0, x1, {{x0, x1}}}; }

TEST(ViewHistory, BackForwardAndHomeWalkTheVisitedViews) {
  plot::ViewHistory h;
  h.reset(view(0, 60));
  EXPECT_FALSE(h.canBack());
  EXPECT_FALSE(h.canForward());
  h.push(view(10, 20));
  h.push(view(12, 14));
  h.push(view(12, 14));  // the same view again is no new step
  EXPECT_EQ(h.size(), 3u);
  EXPECT_EQ(h.back(), view(10, 20));
  EXPECT_EQ(h.back(), view(0, 60));
  EXPECT_FALSE(h.canBack());
  EXPECT_EQ(h.back(), view(0, 60));  // stays at the start
  EXPECT_EQ(h.forward(), view(10, 20));
  // A new view drops the ones ahead.
  h.push(view(30, 40));
  EXPECT_FALSE(h.canForward());
  EXPECT_EQ(h.home(), view(0, 60));
  EXPECT_EQ(h.back(), view(30, 40));  // home is a step of its own
}

TEST(ViewHistory, AmendReplacesTheCurrentStepButNeverHome) {
  plot::ViewHistory h;
  h.reset(view(0, 60));
  h.amend(view(5, 55));   // first wheel step: a new entry
  h.amend(view(10, 50));  // later steps of the same turn
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(h.current(), view(10, 50));
  EXPECT_EQ(h.back(), view(0, 60));
}

}  // namespace
