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

struct Refusing {
  Refusing() {
    attempts = 0;
    refuse = true;
  }
  ~Refusing() { refuse = false; }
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

// A body that throws on the calling thread leaves no worker running: the
// workers are joined before the exception leaves (a running std::thread
// destroyed while unwinding would end the program).
TEST_F(ThreadFailure, AThrowingBodyJoinsTheWorkersFirst) {
  std::atomic<int> finished{0};
  EXPECT_THROW(base::parallel_for(std::size_t{1} << 20,
                                  [&](std::size_t first, std::size_t) {
                                    if (first == 0) throw std::runtime_error("on the caller");
                                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                    ++finished;
                                  }),
               std::runtime_error);
  EXPECT_EQ(finished, static_cast<int>(std::min(std::thread::hardware_concurrency(), 32u)) - 1);
}

}  // namespace
