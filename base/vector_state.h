#pragma once

#include <optional>

namespace base {

// Clears the upper halves of the AVX registers (vzeroupper) on the calling
// thread, where the processor has AVX; a no-op elsewhere.
//
// Code outside ours (a GUI library, a vectorised string routine) can leave
// them dirty. On many Intel processors every later SSE instruction that is
// not VEX-encoded then pays a transition penalty, which slows our compiled
// loops about tenfold, and a new thread inherits the state of the thread
// that starts it. So every hot loop calls this first, on the thread that
// runs it; parallel_for does so for each of its ranges.
void clean_vector_state() noexcept;

// Whether the upper halves of the AVX registers are in use on the calling
// thread (XGETBV with ECX = 1, the XINUSE bitmap), or nothing where the
// processor cannot tell.
std::optional<bool> upper_vector_state_in_use() noexcept;

}  // namespace base
