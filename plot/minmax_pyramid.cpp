#include "plot/minmax_pyramid.h"

#include <emmintrin.h>

#include <algorithm>
#include <limits>

#include "base/parallel.h"

namespace plot {
namespace {

constexpr MinMaxPyramid::Extremes none{std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity()};

inline void merge(MinMaxPyramid::Extremes& into, const MinMaxPyramid::Extremes& e) {
  into.min = std::min(into.min, e.min);
  into.max = std::max(into.max, e.max);
}

// std::min(a, b) is (b < a) ? b : a, false for a NaN b, so NaN samples drop
// out; it also compiles to minsd/maxsd, with no branch to mispredict on the
// 0/1 patterns of the gate waveforms.
inline void merge(MinMaxPyramid::Extremes& into, double v) {
  into.min = std::min(into.min, v);
  into.max = std::max(into.max, v);
}

MinMaxPyramid::Extremes scan(const double* p, std::size_t n) {
  MinMaxPyramid::Extremes e = none;
  std::size_t i = 0;
  if (n >= 8) {
    // Eight samples a step in four independent pairs of registers, so the
    // pass runs at memory speed instead of one compare's latency a sample.
    // _mm_min_pd(v, m) is v < m ? v : m, which keeps m for a NaN v, as
    // merge() does.
    __m128d lo[4], hi[4];
    for (int k = 0; k < 4; ++k) {
      lo[k] = _mm_set1_pd(e.min);
      hi[k] = _mm_set1_pd(e.max);
    }
    for (; i + 8 <= n; i += 8) {
      for (int k = 0; k < 4; ++k) {
        const __m128d v = _mm_loadu_pd(p + i + 2 * k);
        lo[k] = _mm_min_pd(v, lo[k]);
        hi[k] = _mm_max_pd(v, hi[k]);
      }
    }
    alignas(16) double l[8], h[8];
    for (int k = 0; k < 4; ++k) {
      _mm_store_pd(l + 2 * k, lo[k]);
      _mm_store_pd(h + 2 * k, hi[k]);
    }
    for (int k = 0; k < 8; ++k) {
      e.min = std::min(e.min, l[k]);
      e.max = std::max(e.max, h[k]);
    }
  }
  for (; i < n; ++i) merge(e, p[i]);
  return e;
}

}  // namespace

MinMaxPyramid::MinMaxPyramid(std::span<const double> values, std::size_t repeats)
    : m_size(values.size()), m_repeats(repeats < values.size() ? repeats : 0) {
  // Values that repeat every `repeats` samples: a range at least that long
  // holds a whole period, and a shorter one holds the values of a range that
  // starts in the first period, so within the first two periods. Only those
  // are built on; ranges are moved there.
  m_built = m_repeats > 0 ? std::min(m_size, 2 * m_repeats) : m_size;
  const std::size_t blocks = (m_built + block - 1) / block;
  if (blocks == 0) return;
  std::vector<Extremes> level(blocks);
  // The first level reads every sample once; blocks are independent, so the
  // cores share the pass, each taking 2048 blocks (128 Ki samples, ~0.1 ms
  // of scanning: a thread's start is worth that) or more.
  base::parallel_for(blocks,
                     [&](std::size_t b0, std::size_t b1) {
                       for (std::size_t b = b0; b < b1; ++b) {
                         const std::size_t first = b * block;
                         level[b] = scan(values.data() + first, std::min(block, m_built - first));
                       }
                     },
                     {}, {.min_per_thread = 2048});
  m_levels.push_back(std::move(level));
  while (m_levels.back().size() > 1) {
    const auto& below = m_levels.back();
    std::vector<Extremes> up((below.size() + 1) / 2);
    for (std::size_t j = 0; j < up.size(); ++j) {
      up[j] = below[2 * j];
      if (2 * j + 1 < below.size()) merge(up[j], below[2 * j + 1]);
    }
    m_levels.push_back(std::move(up));
  }
  if (m_repeats > 0) m_period = walk(values, 0, m_repeats);
}

MinMaxPyramid::Extremes MinMaxPyramid::range(std::span<const double> values, std::size_t first,
                                             std::size_t last) const {
  last = std::min(last, m_size);
  if (first >= last) return none;
  if (m_repeats > 0) {
    if (last - first >= m_repeats) return m_period;
    const std::size_t shift = first - first % m_repeats;
    first -= shift;
    last -= shift;
  }
  return walk(values, first, last);
}

MinMaxPyramid::Extremes MinMaxPyramid::walk(std::span<const double> values, std::size_t first,
                                            std::size_t last) const {
  // Whole blocks of level 0 inside the range; the last, partial block of
  // what was built on counts as whole when the range runs to its end.
  std::size_t b0 = (first + block - 1) / block;
  std::size_t b1 = last == m_built ? (m_built + block - 1) / block : last / block;
  if (b0 >= b1) return scan(values.data() + first, last - first);

  Extremes e = scan(values.data() + first, b0 * block - first);
  if (last != m_built) merge(e, scan(values.data() + b1 * block, last - b1 * block));
  // Bottom-up walk: take an odd left or right edge block at each level, then
  // go up to the parents, whose blocks cover twice as much.
  for (const auto& level : m_levels) {
    if (b0 >= b1) break;
    if (b0 & 1) merge(e, level[b0++]);
    if (b1 & 1) merge(e, level[--b1]);
    b0 /= 2;
    b1 /= 2;
  }
  return e;
}

std::size_t MinMaxPyramid::bytes() const {
  std::size_t n = 0;
  for (const auto& level : m_levels) n += level.size() * sizeof(Extremes);
  return n;
}

}  // namespace plot
