#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace plot {

// Minimum and maximum of a waveform over any index range, in O(block + log n)
// instead of O(n), so that a pixel column of a zoomed-out view of millions of
// samples is drawn from its exact extremes without visiting every sample.
//
// Level 0 holds the extremes of each block of `block` samples; each level above
// combines pairs of the level below. It costs about 4 / block doubles per
// sample. NaN samples are ignored.
class MinMaxPyramid {
 public:
  static constexpr std::size_t block = 64;

  struct Extremes {
    double min, max;  // min > max when the range holds no number
    bool empty() const { return !(min <= max); }
  };

  MinMaxPyramid() = default;
  // With `repeats` > 0 the values repeat every that many samples
  // (values[i] == values[i mod repeats], bit for bit): then only one period
  // of the blocks is read.
  explicit MinMaxPyramid(std::span<const double> values, std::size_t repeats = 0);

  // Extremes of values[first, last). The values must be the ones built from.
  Extremes range(std::span<const double> values, std::size_t first, std::size_t last) const;

  std::size_t bytes() const;

 private:
  std::vector<std::vector<Extremes>> m_levels;
  std::size_t m_size = 0;
};

}  // namespace plot
