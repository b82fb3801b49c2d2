#include "sim/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A byte count in a cgroup file; nothing for "max", a missing file or
// anything else.
std::optional<std::uint64_t> bytes_in(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::uint64_t n = 0;
  if (in >> n) return n;
  return std::nullopt;
}

// The value of `key` in a cgroup's memory.stat ("inactive_file 1234"); 0
// when it is not there.
std::uint64_t stat_value(const std::filesystem::path& file, const std::string& key) {
  std::ifstream in(file);
  std::string name;
  std::uint64_t n = 0;
  while (in >> name >> n) {
    if (name == key) return n;
  }
  return 0;
}

void lower(std::optional<std::uint64_t>& room, std::uint64_t other) {
  room = room ? std::min(*room, other) : other;
}

// The room left under the limit of each cgroup from `dir` up to `top`:
// limit less usage, the least of them. Clean file pages not used lately
// (`inactive_key` in memory.stat) are counted as room, as the kernel takes
// them back before it lets the group run out.
std::optional<std::uint64_t> room_up_to(std::filesystem::path dir, const std::filesystem::path& top,
                                        const char* limit_file, const char* usage_file,
                                        const char* inactive_key) {
  std::optional<std::uint64_t> room;
  // Limits of 2^62 and more are v1's way of saying none.
  constexpr std::uint64_t none = std::uint64_t{1} << 62;
  for (int depth = 0; depth < 64; ++depth) {
    const auto limit = bytes_in(dir / limit_file);
    auto usage = bytes_in(dir / usage_file);
    if (limit && *limit < none) {
      if (usage) *usage -= std::min(*usage, stat_value(dir / "memory.stat", inactive_key));
      lower(room, usage && *usage < *limit ? *limit - *usage : 0);
    }
    if (dir == top || !dir.has_relative_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return room;
}

}  // namespace

std::optional<std::uint64_t> cgroup_room(const std::string& cgroups, const std::string& mountinfo) {
  // Mount points of the cgroup2 hierarchy and of v1's memory controller,
  // with the cgroup path each mount shows as its root.
  struct Mount {
    std::string root, point;
  };
  std::optional<Mount> v2, v1;
  std::istringstream mounts(mountinfo);
  for (std::string line; std::getline(mounts, line);) {
    // id parent major:minor root point options [optional fields] - type source super
    std::istringstream f(line);
    std::string id, parent, dev, root, point, options, field;
    f >> id >> parent >> dev >> root >> point >> options;
    while (f >> field && field != "-") {
    }
    std::string type, source, super;
    f >> type >> source >> super;
    if (type == "cgroup2") v2 = Mount{root, point};
    if (type == "cgroup" && ("," + super + ",").find(",memory,") != std::string::npos) {
      v1 = Mount{root, point};
    }
  }
  auto dir_of = [](const Mount& m, const std::string& path) {
    // Inside a container the mount's root may be the process's own cgroup.
    std::string rel = path;
    if (m.root != "/" && rel.rfind(m.root, 0) == 0) rel = rel.substr(m.root.size());
    std::filesystem::path dir =
        std::filesystem::path(m.point) / std::filesystem::path(rel).relative_path();
    if (!std::filesystem::exists(dir)) dir = m.point;
    return dir.lexically_normal();
  };
  std::optional<std::uint64_t> room;
  std::istringstream lines(cgroups);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    std::optional<std::uint64_t> r;
    if (id == "0" && controllers.empty() && v2) {
      r = room_up_to(dir_of(*v2, path), std::filesystem::path(v2->point).lexically_normal(),
                     "memory.max", "memory.current", "inactive_file");
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos && v1) {
      r = room_up_to(dir_of(*v1, path), std::filesystem::path(v1->point).lexically_normal(),
                     "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file");
    }
    if (r) lower(room, *r);
  }
  return room;
}

std::optional<std::uint64_t> address_space_room() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(statm >> pages)) return std::nullopt;
  const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t cap = limit.rlim_cur;
  return cap > used ? cap - used : 0;
}

std::optional<std::uint64_t> available_memory() {
  std::optional<std::uint64_t> room;
  {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    std::uint64_t kib = 0;
    while (meminfo >> key >> kib >> unit) {
      if (key == "MemAvailable:") {
        room = kib * 1024;
        break;
      }
    }
  }
  if (const auto c = cgroup_room(slurp("/proc/self/cgroup"), slurp("/proc/self/mountinfo"))) {
    lower(room, *c);
  }
  if (const auto a = address_space_room()) lower(room, *a);
  return room;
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

void check_memory(std::size_t samples, std::size_t series) {
  if (memory_needed(samples, series) < small_run_bytes) return;
  check_memory(samples, series, available_memory());
}

}  // namespace sim
