#pragma once

namespace sim {

struct SinePair {
  double first, second;
};

// sin(a) and sin(b) in one call, accurate to 1 ulp. Uses SLEEF's vectorised
// sine, which picks the best instruction set of the running processor, so the
// binary stays portable to any x86-64.
SinePair sin2(double a, double b);

// cos(a) and cos(b) in one call, likewise.
SinePair cos2(double a, double b);

// sin and cos of a and of b in one call, likewise.
struct SinCosPair {
  SinePair sin, cos;
};
SinCosPair sincos2(double a, double b);

// exp(a) and exp(b) in one call, likewise.
SinePair exp2(double a, double b);

}  // namespace sim
