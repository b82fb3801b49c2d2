/*
 * Packs two doubles into one SSE2 vector so a single SLEEF call evaluates both.
 */
#include "sim/sine.h"

#include <emmintrin.h>
#include <sleef.h>

namespace sim {
namespace {

SinePair unpack(__m128d v) {
  // _mm_store_pd requires a 16-byte aligned address.
  alignas(16) double out[2];
  _mm_store_pd(out, v);
  return {out[0], out[1]};
}

}  // namespace

// _mm_set_pd takes the high lane first, so a comes back as first.
SinePair sin2(double a, double b) { return unpack(Sleef_sind2_u10(_mm_set_pd(b, a))); }

SinePair cos2(double a, double b) { return unpack(Sleef_cosd2_u10(_mm_set_pd(b, a))); }

SinePair exp2(double a, double b) { return unpack(Sleef_expd2_u10(_mm_set_pd(b, a))); }

}  // namespace sim
