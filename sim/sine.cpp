/*
 * Evaluates two doubles per SLEEF call in one SSE2 register; _mm_set_pd takes the high lane first,
 * so passing (b, a) makes unpack return a's result as first and b's as second.
 */
#include "sim/sine.h"

#include <emmintrin.h>
#include <sleef.h>

namespace sim {
namespace {

SinePair unpack(__m128d v) {
  alignas(16) double out[2];
  _mm_store_pd(out, v);
  return {out[0], out[1]};
}

}  // namespace

SinePair sin2(double a, double b) { return unpack(Sleef_sind2_u10(_mm_set_pd(b, a))); }

SinePair cos2(double a, double b) { return unpack(Sleef_cosd2_u10(_mm_set_pd(b, a))); }

SinCosPair sincos2(double a, double b) {
  const Sleef___m128d_2 v = Sleef_sincosd2_u10(_mm_set_pd(b, a));
  return {unpack(v.x), unpack(v.y)};
}

SinePair exp2(double a, double b) { return unpack(Sleef_expd2_u10(_mm_set_pd(b, a))); }

}  // namespace sim
