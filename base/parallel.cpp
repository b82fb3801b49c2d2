#include "base/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <vector>

namespace base {
namespace {

// One call's tasks: taken in turn by whoever is free, counted as they end.
struct Job {
  Job(void (*t)(void*, std::size_t), void* c, std::size_t n) : task(t), context(c), count(n) {}
  void (*task)(void*, std::size_t);
  void* context;
  std::size_t count;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::size_t ended = 0;  // under the pool's mutex
  std::exception_ptr error;
};

// The kept workers and the jobs they take from, oldest first.
class Pool {
 public:
  void run(std::size_t count, void (*task)(void*, std::size_t), void* context) {
    Job job{task, context, count};
    {
      std::lock_guard lock(m_mutex);
      grow(count - 1);
      m_jobs.push_back(&job);
    }
    m_work.notify_all();
    while (take(job)) {
    }
    std::unique_lock lock(m_mutex);
    // Nothing more is taken from it once it is off the list; tasks already
    // taken are waited for, as they use what the caller holds.
    std::erase(m_jobs, &job);
    m_done.wait(lock, [&] { return job.ended == std::min(job.next.load(), job.count); });
    if (job.error) std::rethrow_exception(job.error);
  }

  void release() {
    std::unique_lock lock(m_mutex);
    m_quit = true;
    std::vector<std::thread> workers = std::move(m_workers);
    m_workers.clear();
    lock.unlock();
    m_work.notify_all();
    for (std::thread& w : workers) w.join();
    lock.lock();
    m_quit = false;
    m_cannot_start = false;
  }

 private:
  // The caller's part: runs one task of the job, if one is left; false
  // once none is.
  bool take(Job& job) {
    if (job.failed.load()) return false;
    const std::size_t k = job.next.fetch_add(1);
    if (k >= job.count) return false;
    execute(job, k);
    return true;
  }

  // Runs task k, then, under the mutex, counts it ended.
  void execute(Job& job, std::size_t k) {
    std::exception_ptr error;
    try {
      job.task(job.context, k);
    } catch (...) {
      error = std::current_exception();
      job.failed = true;
    }
    std::lock_guard lock(m_mutex);
    if (error && !job.error) job.error = error;
    ++job.ended;
    m_done.notify_all();
  }

  // Under the mutex: up to `wanted` workers, as many as start.
  void grow(std::size_t wanted) {
    while (m_workers.size() < wanted && !m_cannot_start && !m_quit) {
      try {
        m_workers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // A thread limit or no memory for a stack: fewer workers, and the
        // calling thread takes their share. Tried again after release().
        m_cannot_start = true;
      }
    }
  }

  void work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_work.wait(lock, [&] { return m_quit || !m_jobs.empty(); });
      if (m_quit) return;
      Job* job = m_jobs.front();
      // Claimed under the mutex, so the job is still on the list and its
      // caller still waiting.
      if (job->failed.load() || job->next.load() >= job->count) {
        m_jobs.pop_front();
        continue;
      }
      const std::size_t k = job->next.fetch_add(1);
      if (k >= job->count) continue;
      lock.unlock();
      execute(*job, k);
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_work, m_done;
  std::deque<Job*> m_jobs;
  std::vector<std::thread> m_workers;
  bool m_quit = false;
  bool m_cannot_start = false;
};

// Never destroyed: its workers wait for work until the process ends.
Pool& pool() {
  static Pool* const p = new Pool;
  return *p;
}

}  // namespace

namespace detail {

void run_on_workers(std::size_t count, void (*task)(void*, std::size_t), void* context) {
  if (count == 0) return;
  pool().run(count, task, context);
}

}  // namespace detail

void release_workers() { pool().release(); }

}  // namespace base
