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
  // (values[i] == values[i mod repeats], bit for bit): then only the first
  // two periods are read and built on, and every range is answered from
  // them, so a view's pixel columns read memory that stays in cache.
  explicit MinMaxPyramid(std::span<const double> values, std::size_t repeats = 0);

  // Extremes of values[first, last). The values must be the ones built from.
  Extremes range(std::span<const double> values, std::size_t first, std::size_t last) const;

  // values[i], read as range() reads it.
  double at(std::span<const double> values, std::size_t i) const {
    return values[m_repeats > 0 ? i % m_repeats : i];
  }

  std::size_t bytes() const;

 private:
  // Over [first, last) of the samples built on.
  Extremes walk(std::span<const double> values, std::size_t first, std::size_t last) const;

  std::vector<std::vector<Extremes>> m_levels;
  std::size_t m_size = 0;
  std::size_t m_repeats = 0;  // 0, or a period shorter than the values
  std::size_t m_built = 0;    // the samples the levels cover
  Extremes m_period{};        // of one whole period
};

}  // namespace plot
