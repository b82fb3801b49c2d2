#include "base/vector_state.h"

#include <cpuid.h>
#include <immintrin.h>

namespace base {
namespace {

bool has_avx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}

// CPUID leaf 0x0D sub-leaf 1, EAX bit 2: XGETBV with ECX = 1 is supported.
bool has_xgetbv1() {
  static const bool supported = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 0x0D) return false;
    __cpuid_count(0x0D, 1, eax, ebx, ecx, edx);
    // XGETBV itself needs OSXSAVE (CPUID leaf 1, ECX bit 27).
    unsigned a1 = 0, b1 = 0, c1 = 0, d1 = 0;
    __cpuid(1, a1, b1, c1, d1);
    return (eax & (1u << 2)) != 0 && (c1 & (1u << 27)) != 0;
  }();
  return supported;
}

__attribute__((target("avx"))) void zero_upper() { _mm256_zeroupper(); }

}  // namespace

void clean_vector_state() noexcept {
  if (has_avx()) zero_upper();
}

std::optional<bool> upper_vector_state_in_use() noexcept {
  if (!has_xgetbv1()) return std::nullopt;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
  // XINUSE bit 2: the AVX (YMM upper) state component.
  return (lo & (1u << 2)) != 0;
}

}  // namespace base
