// A set of a manual-reset event releases every wait in progress, even when
// the event is reset at once, by this process or another: blocked waits
// and thread-pool waits alike, in this process and in others, as Windows
// does. Listeners that reset the shared event must not hide a signal from
// each other.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_threadpool_wait.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/support/line_process.h"
#include "tests/support/process.h"

namespace {

using concurrenttest::Counter;
using concurrenttest::freshName;
using kdms::ScopedHandle;

enum class Waiter { kThread, kPoolWait, kProcessWait, kProcessPoolWait };
enum class Pulser { kHere, kOtherProcess };

// Wine's pool watches each group of waits with one wait for any of their
// handles, so several pool waits of one process on one handle take one
// set between them there: the Windows build has one such wait per
// process. Waits of different processes are released alike everywhere.
#if defined(_WIN32)
constexpr int kPoolWaitsOnOneHandle = 1;
#else
constexpr int kPoolWaitsOnOneHandle = 8;
#endif

struct Scenario {
  const char* label;
  Waiter waiter;
  int count;
  Pulser pulser;
};

void CALLBACK bumpOnSignal(PTP_CALLBACK_INSTANCE, PVOID counter, PTP_WAIT, TP_WAIT_RESULT result) {
  if (result == WAIT_OBJECT_0) static_cast<Counter*>(counter)->bump();
}

// True once `counter` reaches `count` within `patience`.
bool reaches(Counter& counter, int count, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (counter.value() < count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class EventPulse : public concurrenttest::IsolatedObjects {
 protected:
  void SetUp() override { ASSERT_FALSE(concurrenttest::kEventProbe.empty()); }
};

TEST_F(EventPulse, ASetThenResetReleasesEveryWaitInProgress) {
  const Scenario scenarios[] = {
      {"a blocked thread, pulsed here", Waiter::kThread, 1, Pulser::kHere},
      {"eight blocked threads, pulsed by another process", Waiter::kThread, 8,
       Pulser::kOtherProcess},
      {"pool waits, pulsed here", Waiter::kPoolWait, kPoolWaitsOnOneHandle, Pulser::kHere},
      {"pool waits, pulsed by another process", Waiter::kPoolWait, kPoolWaitsOnOneHandle,
       Pulser::kOtherProcess},
      {"blocked waits of two other processes", Waiter::kProcessWait, 2, Pulser::kHere},
      {"pool waits of two other processes", Waiter::kProcessPoolWait, 2, Pulser::kHere},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.label);
    const std::string name = freshName("pulse");
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(event);
    Counter released;
    std::vector<std::thread> threads;
    std::vector<kdms::ScopedThreadpoolWait> waits;
    std::vector<std::unique_ptr<testsupport::LineProcess>> processes;
    Counter waiting;
    for (int i = 0; i < s.count; ++i) {
      switch (s.waiter) {
        case Waiter::kThread:
          threads.emplace_back([&] {
            waiting.bump();
            if (WaitForSingleObject(event.get(), 20000) == WAIT_OBJECT_0) released.bump();
          });
          break;
        case Waiter::kPoolWait: {
          kdms::ScopedThreadpoolWait wait(CreateThreadpoolWait(&bumpOnSignal, &released, nullptr));
          ASSERT_TRUE(wait);
          SetThreadpoolWait(wait.get(), event.get(), nullptr);
          waits.push_back(std::move(wait));
          waiting.bump();
          break;
        }
        case Waiter::kProcessWait:
        case Waiter::kProcessPoolWait: {
          const char* command = s.waiter == Waiter::kProcessWait ? "wait" : "pool-wait";
          processes.push_back(std::make_unique<testsupport::LineProcess>(
              std::vector<std::string>{concurrenttest::kEventProbe, command, name}));
          ASSERT_EQ(processes.back()->readLine(), "ready");
          testsupport::LineProcess* process = processes.back().get();
          threads.emplace_back([&released, &waiting, process] {
            waiting.bump();
            if (process->readLine() == "released") released.bump();
          });
          break;
        }
      }
    }
    ASSERT_TRUE(waiting.waitFor(s.count));
    // "Ready" comes just before a wait begins: give each a moment to be in
    // it. A second pulse covers one that was not yet; one pulse per
    // waiter would not do.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int pulses = 0;
    while (pulses < 2 && released.value() < s.count) {
      if (s.pulser == Pulser::kHere) {
        SetEvent(event.get());
        ResetEvent(event.get());
      } else {
        EXPECT_EQ(testsupport::runProcess({concurrenttest::kEventProbe, "pulse", name}).exitCode,
                  0);
      }
      ++pulses;
      reaches(released, s.count, std::chrono::seconds(3));
    }
    EXPECT_EQ(released.value(), s.count) << "waits released by " << pulses << " pulse(s)";
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT) << "the pulse left it reset";
    // Whatever is still waiting ends now.
    SetEvent(event.get());
    for (std::thread& thread : threads) thread.join();
    for (kdms::ScopedThreadpoolWait& wait : waits) {
      SetThreadpoolWait(wait.get(), nullptr, nullptr);
      WaitForThreadpoolWaitCallbacks(wait.get(), TRUE);
      wait.reset();
    }
    for (auto& process : processes) EXPECT_EQ(process->wait(), 0);
  }
}

TEST_F(EventPulse, AnAutoResetEventStillReleasesOneWaitPerSet) {
  ScopedHandle event(CreateEventA(nullptr, FALSE, FALSE, freshName("auto").c_str()));
  ASSERT_TRUE(event);
  Counter released;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event.get(), 20000) == WAIT_OBJECT_0) released.bump();
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SetEvent(event.get());
  ResetEvent(event.get());  // may come before any waiter took the signal
  SetEvent(event.get());
  ASSERT_TRUE(released.waitFor(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(released.value(), 2) << "one set releases one wait";
  for (int have = released.value(); have < 3; ++have) {
    SetEvent(event.get());
    if (!released.waitFor(have + 1)) break;
  }
  EXPECT_EQ(released.value(), 3) << "each later set released one more";
  for (int i = 0; i < 3; ++i) SetEvent(event.get());  // ends any waiter left after a failure
  for (std::thread& waiter : waiters) waiter.join();
}

}  // namespace
