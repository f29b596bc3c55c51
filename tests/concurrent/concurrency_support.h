// Shared pieces of the concurrency tests: an isolated object namespace,
// fresh object names, and counters that a pool thread bumps and the test
// waits on.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/support/environment_override.h"
#include "tests/support/temp_dir.h"

namespace concurrenttest {

#if defined(DSVC_EVENT_PROBE)
inline const std::string kEventProbe = DSVC_EVENT_PROBE;
#else
inline const std::string kEventProbe;
#endif

// Long enough that only a fault reaches it.
constexpr std::chrono::seconds kPatience{10};

// A name no other test, run or process uses.
inline std::string freshName(const std::string& label) {
  static std::atomic<unsigned> counter{0};
  return "dsvc-test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + label;
}

// Named objects of each test live in a folder of their own, which the
// test's children share.
class IsolatedObjects : public testing::Test {
 protected:
  testsupport::TempDir dir_;
  testsupport::EnvironmentOverride objects_{"DOMAINSVC_OBJECT_DIR", dir_.file("objects")};
};

// A count that one thread raises and another waits for.
class Counter {
 public:
  void bump() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  // True once the count has reached `at_least`; false after kPatience.
  bool waitFor(int atLeast) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return count_ >= atLeast; });
  }
  int value() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// A gate a callback blocks on until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool waitOpen() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Sets a named manual-reset event without pause, from a thread of its own,
// for as long as it lives: the busiest writer there can be.
class ContinuousSignal {
 public:
  explicit ContinuousSignal(const std::string& name)
      : event_(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {
    if (event_)
      thread_ = std::thread([this] {
        while (!done_) {
          SetEvent(event_.get());
          std::this_thread::yield();
        }
      });
  }
  ~ContinuousSignal() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ContinuousSignal(const ContinuousSignal&) = delete;
  ContinuousSignal& operator=(const ContinuousSignal&) = delete;

  bool started() const { return thread_.joinable(); }

 private:
  kdms::ScopedHandle event_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace concurrenttest
