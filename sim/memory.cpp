#include "sim/memory.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/waveforms.h"

namespace sim {
namespace {

std::string gigabytes(double bytes) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(bytes < 1e8 ? 3 : 1);
  out << bytes / 1e9 << " GB";
  return out.str();
}

}  // namespace

std::optional<std::uint64_t> available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return std::nullopt;
}

double memory_needed(std::size_t samples, std::size_t series) {
  // In double: the product can exceed 64 bits for absurd spans.
  return static_cast<double>(samples) *
         (static_cast<double>(series) * sizeof(double) + plot_bytes_per_sample);
}

double memory_margin(double available) { return std::max(0.1 * available, 1e9); }

void check_memory(std::size_t samples, std::size_t series, std::optional<std::uint64_t> available) {
  if (!available) return;
  const double needed = memory_needed(samples, series);
  const double have = static_cast<double>(*available);
  const double keep = memory_margin(have);
  if (needed > have - keep) {
    std::ostringstream msg;
    msg.precision(3);
    msg << "the simulation needs " << static_cast<double>(samples) << " samples per waveform, "
        << gigabytes(needed) << " in all with its figure, but only " << gigabytes(have)
        << " of memory is available and " << gigabytes(keep) << " of it must stay free";
    throw Failure(msg.str());
  }
}

}  // namespace sim
