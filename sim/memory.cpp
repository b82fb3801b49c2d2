#include "sim/memory.h"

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

void check_memory(std::size_t samples, std::size_t series) {
  // Computed in double: the product can exceed 64 bits for absurd spans.
  const double needed = static_cast<double>(samples) * static_cast<double>(series) * sizeof(double);
  const auto available = available_memory();
  if (!available) return;  // cannot tell; an allocation failure is still caught
  if (needed > static_cast<double>(*available)) {
    std::ostringstream msg;
    msg.precision(3);
    msg << "the simulation needs " << static_cast<double>(samples) << " samples per waveform, "
        << gigabytes(needed) << " in all, but only " << gigabytes(static_cast<double>(*available))
        << " of memory is available";
    throw Failure(msg.str());
  }
}

}  // namespace sim
