#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim {

// Bytes of memory the operating system says can still be given to this
// process without swapping (MemAvailable), or nothing when it cannot tell.
std::optional<std::uint64_t> available_memory();

// Throws Failure, naming the amount, when `series` waveforms of `samples`
// doubles each would need more memory than is available.
void check_memory(std::size_t samples, std::size_t series);

}  // namespace sim
