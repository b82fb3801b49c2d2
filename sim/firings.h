#pragma once

#include <cmath>

namespace sim {

// A single-phase bridge's firings, at (k / 2 + α / 360) / f for whole k:
// the positive half's pair for even k, the negative half's for odd; each
// worked out from k, so that no rounding gathers over many periods. For the
// switched linear engine's timed events.
struct Firings {
  double f, a;  // Hz, above 0; degrees, at least 0
  double at(double k) const { return (k / 2 + a / 360) / f; }
  double index(double t) const { return std::floor((t * f - a / 360) * 2); }
  // The first firing after t, strictly.
  double next(double t) const {
    for (double k = index(t) - 1;; ++k) {
      if (at(k) > t) return at(k);
    }
  }
  // Whether the firing at t (one of at(k)) is the positive half's.
  bool positive_at(double t) const {
    const double k = std::round((t * f - a / 360) * 2);
    return k - 2 * std::floor(k / 2) == 0;
  }
};

}  // namespace sim
