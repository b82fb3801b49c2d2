#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// Bytes of memory this process can still be given: the least of what the
// system has (MemAvailable), the room under the memory limit of each cgroup
// it is in (v1 or v2, the limit less the usage, up to the hierarchy's root;
// inactive file cache, which the kernel reclaims, is not counted as used),
// and the room under its address-space limit (RLIMIT_AS less what it has
// mapped). Nothing when none of them can be told.
std::optional<std::uint64_t> available_memory();

// The cgroup part of that: `cgroups` is the text of /proc/self/cgroup,
// `mountinfo` of /proc/self/mountinfo; the limits are read from the files
// under the mount points that names. Nothing when no limit is set.
std::optional<std::uint64_t> cgroup_room(const std::string& cgroups, const std::string& mountinfo);

// The room under RLIMIT_AS, or nothing when there is no such limit.
std::optional<std::uint64_t> address_space_room();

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
void check_memory(std::size_t samples, std::size_t series, std::optional<std::uint64_t> available);

// The same against available_memory(), which reads /proc and the cgroup
// files: a run that needs less than small_run_bytes is let through without
// that look (a sweep's points and a live frame's short runs would otherwise
// spend most of their time in it).
void check_memory(std::size_t samples, std::size_t series);
inline constexpr double small_run_bytes = 32e6;

}  // namespace sim
