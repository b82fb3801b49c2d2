// The memory guard knows every limit the process has: the system's
// available memory, its cgroups' limits (v1 and v2), and its address-space
// limit. A run that would not fit under any of them fails with the figures.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "sim/memory.h"
#include "sim/simulate.h"
#include "sim/waveforms.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t gib = std::uint64_t{1} << 30;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A cgroup tree laid out in a folder of its own, as the kernel shows one.
struct CgroupCase {
  std::string name;
  std::string cgroups;  // /proc/self/cgroup, with @ for the fake mount point
  std::string mount;    // one line of /proc/self/mountinfo, with @ for it
  std::vector<std::pair<std::string, std::string>> files;  // relative path, text
  std::optional<std::uint64_t> room;
};

std::string at(std::string s, const std::string& root) {
  for (auto p = s.find('@'); p != std::string::npos; p = s.find('@', p + root.size())) {
    s.replace(p, 1, root);
  }
  return s;
}

class CgroupRoom : public testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupRoom, IsTheLeastLimitLessUsageUpTheTree) {
  const CgroupCase& c = GetParam();
  const fs::path root = fs::temp_directory_path() / ("convsim-cgroup-" + c.name);
  fs::remove_all(root);
  for (const auto& [path, text] : c.files) write(root / path, text);
  EXPECT_EQ(sim::cgroup_room(c.cgroups, at(c.mount, root.string())), c.room);
  fs::remove_all(root);
}

const std::string v2_mount = "30 22 0:27 / @ rw,nosuid - cgroup2 cgroup2 rw\n";
const std::string v1_mount = "35 22 0:31 / @ rw,relatime shared:9 - cgroup cgroup rw,memory\n";

INSTANTIATE_TEST_SUITE_P(
    Trees, CgroupRoom,
    testing::Values(
        CgroupCase{"v2_leaf",
                   "0::/app/run\n",
                   v2_mount,
                   {{"app/run/memory.max", "3221225472\n"},
                    {"app/run/memory.current", "1073741824\n"},
                    {"app/memory.max", "max\n"},
                    {"app/memory.current", "1073741824\n"}},
                   2 * gib},
        CgroupCase{"v2_parent_tighter",
                   "0::/app/run\n",
                   v2_mount,
                   {{"app/run/memory.max", "8589934592\n"},
                    {"app/run/memory.current", "0\n"},
                    {"app/memory.max", "2147483648\n"},
                    {"app/memory.current", "1073741824\n"}},
                   gib},
        CgroupCase{"v2_no_limit",
                   "0::/app\n",
                   v2_mount,
                   {{"app/memory.max", "max\n"}, {"app/memory.current", "1073741824\n"}},
                   std::nullopt},
        CgroupCase{"v2_over_its_limit",
                   "0::/app\n",
                   v2_mount,
                   {{"app/memory.max", "1000\n"}, {"app/memory.current", "2000\n"}},
                   0},
        CgroupCase{"v1_limit",
                   "4:memory:/box\n0::/\n",
                   v1_mount,
                   {{"box/memory.limit_in_bytes", "3221225472\n"},
                    {"box/memory.usage_in_bytes", "1073741824\n"},
                    {"memory.limit_in_bytes", "9223372036854771712\n"}},
                   2 * gib},
        // 1.2 GB of clean file cache the kernel would reclaim before failing
        // the group: room, not use (v1's total_inactive_file, v2's inactive_file).
        CgroupCase{"v1_page_cache_is_room",
                   "4:memory:/box\n",
                   v1_mount,
                   {{"box/memory.limit_in_bytes", "2147483648\n"},
                    {"box/memory.usage_in_bytes", "1610612736\n"},
                    {"box/memory.stat",
                     "cache 1342177280\nrss 268435456\ninactive_file 0\n"
                     "total_active_file 134217728\ntotal_inactive_file 1207959552\n"}},
                   2 * gib - 402653184},
        CgroupCase{"v2_page_cache_is_room",
                   "0::/app\n",
                   v2_mount,
                   {{"app/memory.max", "2147483648\n"},
                    {"app/memory.current", "1610612736\n"},
                    {"app/memory.stat",
                     "anon 268435456\nfile 1342177280\nactive_file 134217728\n"
                     "inactive_file 1207959552\n"}},
                   2 * gib - 402653184},
        // More inactive than usage (the two are read at different instants).
        CgroupCase{"v2_inactive_above_usage",
                   "0::/app\n",
                   v2_mount,
                   {{"app/memory.max", "1073741824\n"},
                    {"app/memory.current", "1000\n"},
                    {"app/memory.stat", "inactive_file 5000\n"}},
                   gib},
        CgroupCase{"v1_unlimited",
                   "4:memory:/box\n",
                   v1_mount,
                   {{"box/memory.limit_in_bytes", "9223372036854771712\n"},
                    {"box/memory.usage_in_bytes", "1305513984\n"}},
                   std::nullopt},
        // In a container the mount shows the process's own cgroup as its root.
        CgroupCase{"v1_container_root",
                   "4:memory:/process_api/abc\n",
                   "35 22 0:31 /process_api/abc @ rw - cgroup cgroup rw,memory\n",
                   {{"memory.limit_in_bytes", "4294967296\n"}, {"memory.usage_in_bytes", "0\n"}},
                   4 * gib},
        CgroupCase{"no_cgroup_mount", "0::/\n", "", {}, std::nullopt}),
    CaseName());

// A run of this many samples (the inverter over 90 s, 6 GB with its figure)
// needs more than the limits below leave.
sim::Outcome long_inverter_run() {
  sim::FormTexts form;
  form.simtime = "90";
  sim::SimState state;
  return sim::simulate(state, sim::sine_pwm_inverter, form);
}

// Runs `child` in a forked process and returns its exit status: 0 passes,
// 77 skips, anything else fails.
int in_child(const std::function<int()>& child) {
  const pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(MemoryGuard, HonoursTheCgroupLimit) {
  // A cgroup of 3 GiB made for the test, where the system lets it make one.
  std::string mount_point, procs;
  fs::path group;
  for (const char* dir : {"/sys/fs/cgroup/memory", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
    const bool v1 = fs::exists(fs::path(dir) / "memory.limit_in_bytes");
    const bool v2 = fs::exists(fs::path(dir) / "cgroup.subtree_control");
    if (!v1 && !v2) continue;
    std::error_code ec;
    group = fs::path(dir) / ("convsim-test-" + std::to_string(getpid()));
    if (!fs::create_directory(group, ec)) continue;
    const char* limit_file = v1 ? "memory.limit_in_bytes" : "memory.max";
    std::ofstream limit(group / limit_file);
    limit << 3 * gib << std::flush;
    if (!limit) {
      fs::remove(group, ec);
      continue;
    }
    procs = (group / "cgroup.procs").string();
    break;
  }
  if (procs.empty())
    GTEST_SKIP() << "no memory cgroup can be made here (not root, or no controller)";
  const int status = in_child([&] {
    std::ofstream(procs) << getpid() << std::flush;
    const auto room = sim::available_memory();
    if (!room || *room > 3 * gib) return 1;
    const sim::Outcome out = long_inverter_run();
    if (out.kind != sim::Outcome::failed || out.error.find("memory") == std::string::npos) return 2;
    return 0;
  });
  std::error_code ec;
  fs::remove(group, ec);
  EXPECT_EQ(status, 0) << "1: the limit was not seen; 2: the run was not refused";
}

TEST(MemoryGuard, HonoursTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves its shadow memory against this limit";
#endif
  const int status = in_child([] {
    const auto before = sim::address_space_room();
    if (before) return 77;  // a limit is set already
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{used + 2 * gib, used + 2 * gib};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 77;
    const auto room = sim::available_memory();
    if (!room || *room > 2 * gib) return 1;
    const sim::Outcome out = long_inverter_run();
    if (out.kind != sim::Outcome::failed || out.error.find("memory") == std::string::npos) return 2;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "the address-space limit cannot be set here";
  EXPECT_EQ(status, 0) << "1: the limit was not seen; 2: the run was not refused";
}

// Under a limit that leaves less than the margin free, a run of a few
// megabytes still runs (it is not worth a look at /proc), while one past
// the small-run size is refused as any other.
TEST(MemoryGuard, LetsSmallRunsThroughWithoutLooking) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves its shadow memory against this limit";
#endif
  const int status = in_child([] {
    if (sim::address_space_room()) return 77;
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t room = 512 * (std::uint64_t{1} << 20);
    const rlimit limit{used + room, used + room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 77;
    // 2 000 samples of 4 series: 0.2 MB.
    EXPECT_NO_THROW(sim::check_memory(2000, 4));
    // 10^6 samples of 4 series and the figure's 16 B: 48 MB, under what is
    // left but not a tenth of it plus 1 GB.
    try {
      sim::check_memory(1000000, 4);
      return 1;
    } catch (const sim::Failure&) {
    }
    return ::testing::Test::HasFailure() ? 2 : 0;
  });
  if (status == 77) GTEST_SKIP() << "the address-space limit cannot be set here";
  EXPECT_EQ(status, 0) << "1: the larger run was not refused; 2: the small one was";
}

// Whether every page of [p, p + bytes) is in memory.
bool resident(const void* p, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(p) / page * page;
  const std::size_t length = reinterpret_cast<std::uintptr_t>(p) + bytes - start;
  std::vector<unsigned char> in((length + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(start), length, in.data()) != 0) return false;
  return std::all_of(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
}

// A live frame's series take the blocks of the frame before: the next
// series of a freed one's length gets its pages in place, where a fresh
// block's pages would each take a fault and a zeroing on first write.
TEST(WaveformBlocks, AFreedSeriesIsTakenWithItsPagesByTheNextOfItsLength) {
  constexpr std::size_t n = 1000000;  // 8 MB: the huge-page path
  {
    const sim::Waveform written(n, 1.0);  // every page touched, then freed
  }
  const sim::Waveform next(n);  // nothing written
  EXPECT_TRUE(resident(next.data(), n * sizeof(double)))
      << "the block freed before was not taken with its pages";
}

}  // namespace
