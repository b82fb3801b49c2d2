#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim {

// Bytes of memory the operating system says can still be given to this
// process without swapping (MemAvailable), or nothing when it cannot tell.
std::optional<std::uint64_t> available_memory();

// What PLOT adds per grid point for the figure's min/max pyramids and the
// spectrum's copy of an inverter output, in bytes.
inline constexpr double plot_bytes_per_sample = 16;

// Bytes a run of `series` waveforms of `samples` doubles each needs, with
// what PLOT then adds.
double memory_needed(std::size_t samples, std::size_t series);

// Memory that must stay free whatever a run needs: a tenth of what is
// available, and at least 1 GB, so the desktop and the figure still have room.
double memory_margin(double available);

// Throws Failure, naming the figures, when memory_needed() would leave less
// than memory_margin() of `available` bytes free. Memory the previous
// simulation and the figure hold is already missing from what the system
// calls available, so it is not counted again. With no figure for the
// available memory, nothing is checked (an allocation failure is still
// caught).
void check_memory(std::size_t samples, std::size_t series,
                  std::optional<std::uint64_t> available = available_memory());

}  // namespace sim
