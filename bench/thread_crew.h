// A fixed group of threads that run one piece of work together, let go at
// one instant once every one of them is awake, so that the time from that
// instant to the end of the last one is the group's time for the work,
// without the cost of starting threads or waking them. Between runs the
// threads are parked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class ThreadCrew {
 public:
  explicit ThreadCrew(int size);
  // Ends and joins the threads.
  ~ThreadCrew();
  ThreadCrew(const ThreadCrew&) = delete;
  ThreadCrew& operator=(const ThreadCrew&) = delete;

  int size() const { return static_cast<int>(threads_.size()); }

  // Runs work(index) on every thread of the crew at once (index 0 to
  // size() - 1) and returns the nanoseconds from their common start to the
  // end of the last. One run at a time, from one thread.
  int64_t run(const std::function<void(int)>& work);

 private:
  void serve(int index);

  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t round_ = 0;
  bool ending_ = false;
  const std::function<void(int)>* work_ = nullptr;
  std::atomic<int> awake_{0};
  std::atomic<int> finished_{0};
  std::atomic<uint64_t> go_{0};
  std::vector<std::thread> threads_;
};

}  // namespace bench
