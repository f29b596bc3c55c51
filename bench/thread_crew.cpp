/*
 * Keeps a fixed set of threads waiting on a condition variable between rounds. A run publishes its
 * work under a new round number, waits until all threads are awake, takes the time, then opens the
 * round through go_ and waits for the last to finish.
 */
#include "bench/thread_crew.h"

#include "bench/bench_process.h"

namespace bench {

ThreadCrew::ThreadCrew(int size) {
  threads_.reserve(static_cast<size_t>(size));
  for (int index = 0; index < size; ++index) threads_.emplace_back([this, index] { serve(index); });
}

ThreadCrew::~ThreadCrew() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

int64_t ThreadCrew::run(const std::function<void(int)>& work) {
  // Reset before the round is published: a woken thread counts itself at once, and a later reset
  // would lose that count and leave run waiting forever.
  awake_.store(0);
  finished_.store(0);
  uint64_t round = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ = &work;
    round = ++round_;
  }
  wake_.notify_all();
  while (awake_.load() < size()) std::this_thread::yield();
  const int64_t start = monotonicNs();
  go_.store(round, std::memory_order_release);
  while (finished_.load(std::memory_order_acquire) < size()) std::this_thread::yield();
  return monotonicNs() - start;
}

void ThreadCrew::serve(int index) {
  uint64_t seen = 0;
  for (;;) {
    const std::function<void(int)>* work = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return ending_ || round_ != seen; });
      if (ending_) return;
      seen = round_;
      work = work_;
    }
    awake_.fetch_add(1);
    // Spinning, not parked: all start within a few cycles of the go.
    while (go_.load(std::memory_order_acquire) != seen) {
    }
    (*work)(index);
    // The work must not be touched after this: run may return, and the caller's function may be
    // gone.
    finished_.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace bench
