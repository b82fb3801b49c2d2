#include "sim/sine.h"

#include <emmintrin.h>
#include <sleef.h>

namespace sim {

SinePair sin2(double a, double b) {
  const __m128d s = Sleef_sind2_u10(_mm_set_pd(b, a));
  alignas(16) double out[2];
  _mm_store_pd(out, s);
  return {out[0], out[1]};
}

}  // namespace sim
