// Thread creation that fails: every pthread_create of this process goes
// through the definition below, which refuses while `refuse` is set, as a
// low thread limit or a lack of memory for stacks would.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/parallel.h"
#include "sim/waveforms.h"

namespace {
std::atomic<bool> refuse{false};
std::atomic<int> attempts{0};
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  ++attempts;
  if (refuse) return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attr, start, arg);
}

namespace {

// The workers parallel_for keeps are ended first, so that the next call has
// to start them, and ended again after, so that they start once more.
struct Refusing {
  Refusing() {
    base::release_workers();
    attempts = 0;
    refuse = true;
  }
  ~Refusing() {
    refuse = false;
    base::release_workers();
  }
};

class ThreadFailure : public testing::Test {
 protected:
  void SetUp() override {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no worker threads";
  }
};

TEST_F(ThreadFailure, ComputesTheSameWaveformsOnTheCallingThread) {
  const auto threaded = sim::sine_pwm(50, 0.8, 1000, 0.2);
  sim::Waveforms alone;
  {
    Refusing r;
    alone = sim::sine_pwm(50, 0.8, 1000, 0.2);
    EXPECT_GT(attempts, 0) << "no worker thread was tried, so nothing was tested";
  }
  ASSERT_GE(alone.time->size(), 200000u);
  EXPECT_EQ(*alone.time, *threaded.time);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(*alone.amplitude(k), *threaded.amplitude(k)) << k;
}

TEST_F(ThreadFailure, EveryRangeRunsOnceWhateverFails) {
  const std::size_t n = std::size_t{1} << 20;
  std::vector<int> visits(n, 0);
  {
    Refusing r;
    base::parallel_for(n, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) ++visits[i];
    });
  }
  EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), static_cast<long>(n));
}

// A body that throws leaves no range running when the exception reaches
// the caller (the ranges use what the caller holds), whichever thread it
// was thrown on; ranges not yet begun do not begin.
TEST_F(ThreadFailure, AThrowingBodyLeavesNoRangeRunning) {
  for (bool on_first : {true, false}) {
    std::atomic<int> running{0}, ran{0};
    EXPECT_THROW(base::parallel_for(std::size_t{1} << 20,
                                    [&](std::size_t first, std::size_t) {
                                      ++running;
                                      ++ran;
                                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                      --running;
                                      if ((first == 0) == on_first) {
                                        throw std::runtime_error("a range failed");
                                      }
                                    }),
                 std::runtime_error);
    EXPECT_EQ(running, 0) << on_first;
    EXPECT_GE(ran, 1) << on_first;
  }
}

// Calls from several threads at once, and from within a range, each run
// every one of their ranges once.
TEST(Workers, ConcurrentAndNestedCallsRunEveryRangeOnce) {
  const std::size_t n = std::size_t{1} << 18;
  std::vector<std::vector<std::atomic<int>>> visits(4);
  for (auto& v : visits) v = std::vector<std::atomic<int>>(n);
  std::atomic<int> nested{0};
  auto fill = [&](std::vector<std::atomic<int>>& v) {
    base::parallel_for(n, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) ++v[i];
      // Each range runs a small loop of its own.
      base::parallel_for(std::size_t{64},
                         [&](std::size_t a, std::size_t b) { nested += static_cast<int>(b - a); },
                         {}, {.min_per_thread = 8});
    });
  };
  {
    std::vector<std::jthread> callers;
    for (auto& v : visits) callers.emplace_back([&] { fill(v); });
  }
  for (const auto& v : visits) {
    EXPECT_EQ(std::count_if(v.begin(), v.end(), [](const auto& x) { return x == 1; }),
              static_cast<long>(n));
  }
  const int ranges = static_cast<int>(std::min<std::size_t>(
      std::max(1u, std::thread::hardware_concurrency()), n / (std::size_t{1} << 15)));
  EXPECT_EQ(nested, 4 * ranges * 64);
}

}  // namespace
