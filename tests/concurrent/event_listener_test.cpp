// The named-event listener: callbacks on a pool thread for each signal,
// the event reset first, start and stop in any order, destruction from its
// own callback, and a signal from a real second process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrent/wait_center.h"
#include "platform/events/event_listener.h"
#include "platform/events/event_listener_impl_windows.h"
#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/support/process.h"

namespace {

using concurrenttest::Counter;
using concurrenttest::Gate;
using kdms::KEventListener;
using kdms::ScopedHandle;

class EventListener : public concurrenttest::IsolatedObjects {
 protected:
  void SetUp() override {
    name_ = concurrenttest::freshName("listener");
    // The test's own handle keeps the event alive and lets it signal.
    event_.reset(CreateEventA(nullptr, TRUE, FALSE, name_.c_str()));
    ASSERT_TRUE(event_);
  }
  void TearDown() override {
    EXPECT_TRUE(kconcurrent::WaitCenter::instance()->isEmpty())
        << "a listener left a wait registered";
  }
  void signal() { SetEvent(event_.get()); }

  std::string name_;
  ScopedHandle event_;
};

TEST_F(EventListener, RunsItsCallbacksInOrderAfterResettingTheEvent) {
  KEventListener listener(name_);
  std::mutex mutex;
  std::vector<std::string> order;
  Counter calls;
  DWORD stateInCallback = 0;
  listener.addCallback([&] {
    std::lock_guard<std::mutex> lock(mutex);
    stateInCallback = WaitForSingleObject(event_.get(), 0);
    order.push_back("first");
  });
  listener.addCallback(nullptr);
  listener.addCallback([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back("second");
    }
    calls.bump();
  });
  ASSERT_TRUE(listener.start());
  signal();
  ASSERT_TRUE(calls.waitFor(1));
  signal();
  ASSERT_TRUE(calls.waitFor(2));
  listener.stop();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "first", "second"}));
  EXPECT_EQ(stateInCallback, WAIT_TIMEOUT) << "the event is reset before the callbacks";
}

TEST_F(EventListener, StartsOnceAndNotWithoutAName) {
  KEventListener unnamed("");
  EXPECT_FALSE(unnamed.start());
  EXPECT_TRUE(kconcurrent::WaitCenter::instance()->isEmpty());

  KEventListener listener(name_);
  Counter calls;
  listener.addCallback([&calls] { calls.bump(); });
  ASSERT_TRUE(listener.start());
  EXPECT_FALSE(listener.start());
  signal();
  ASSERT_TRUE(calls.waitFor(1));
  listener.stop();
  // Registered once: one stop leaves nothing behind (checked on tear-down).
}

TEST_F(EventListener, AnImplementationWithoutSharedOwnerDoesNotListen) {
  kdms::KEventListenerImpl_Windows unowned(name_);
  EXPECT_FALSE(unowned.start());
}

TEST_F(EventListener, ListensAgainAfterStopThenStart) {
  KEventListener listener(name_);
  Counter calls;
  listener.addCallback([&calls] { calls.bump(); });
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(listener.start()) << "round " << round;
    signal();
    ASSERT_TRUE(calls.waitFor(round)) << "round " << round;
    listener.stop();
  }
}

TEST_F(EventListener, ASignalDuringTheCallbackBringsAnotherCall) {
  KEventListener listener(name_);
  Gate gate;
  Counter entered, calls;
  listener.addCallback([&] {
    entered.bump();
    if (calls.value() == 0) gate.waitOpen();
    calls.bump();
  });
  ASSERT_TRUE(listener.start());
  signal();
  ASSERT_TRUE(entered.waitFor(1));
  signal();
  signal();
  gate.open();
  EXPECT_TRUE(calls.waitFor(2));
  listener.stop();
}

TEST_F(EventListener, CallbacksMayAddCallbacksAndStopTheirListener) {
  KEventListener listener(name_);
  Counter rounds, added, stopped;
  listener.addCallback([&] {
    if (added.value() >= 1) {
      listener.stop();
      stopped.bump();
      return;
    }
    listener.addCallback([&added] { added.bump(); });
    rounds.bump();
  });
  ASSERT_TRUE(listener.start());
  signal();
  ASSERT_TRUE(rounds.waitFor(1));
  signal();
  ASSERT_TRUE(added.waitFor(1)) << "a callback added during a firing runs from the next one";
  signal();
  ASSERT_TRUE(stopped.waitFor(1));
  EXPECT_TRUE(listener.start()) << "stopped from inside, it can start again";
  listener.stop();
}

TEST_F(EventListener, MayBeDestroyedFromInsideItsOwnCallback) {
  std::unique_ptr<KEventListener> listener = std::make_unique<KEventListener>(name_);
  KEventListener* raw = listener.get();
  std::mutex mutex;
  Counter destroyed;
  raw->addCallback([&] {
    std::unique_ptr<KEventListener> doomed;
    {
      std::lock_guard<std::mutex> lock(mutex);
      doomed = std::move(listener);
    }
    doomed.reset();
    destroyed.bump();
  });
  ASSERT_TRUE(raw->start());
  signal();
  EXPECT_TRUE(destroyed.waitFor(1));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(listener, nullptr);
}

// Also when the listener stays stopped: a stop of a stopped listener still
// waits for the firing.
TEST_F(EventListener, StopAndDestructionWaitForAFiringThatStoppedItself) {
  for (const int shape : {0, 1, 2, 3}) {
    const bool destroy = (shape & 1) != 0;
    const bool again = (shape & 2) == 0;
    SCOPED_TRACE(again ? "listening again meanwhile" : "stopped meanwhile");
    auto listener = std::make_unique<KEventListener>(name_);
    KEventListener* raw = listener.get();
    Gate gate;
    Counter stoppedInside;
    std::atomic<bool> secondDone{false};
    raw->addCallback([raw, &stoppedInside] {
      raw->stop();
      stoppedInside.bump();
    });
    raw->addCallback([&gate, &secondDone] {
      gate.waitOpen();
      secondDone = true;
    });
    ASSERT_TRUE(raw->start());
    signal();
    ASSERT_TRUE(stoppedInside.waitFor(1));
    // Listening again makes a new wait; the earlier firing still runs.
    if (again) {
      ASSERT_TRUE(raw->start());
    }
    std::thread opener([&gate] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.open();
    });
    if (destroy)
      listener.reset();
    else
      raw->stop();
    EXPECT_TRUE(secondDone.load()) << (destroy ? "destruction" : "stop")
                                   << " returned while a callback still ran";
    opener.join();
  }
}

// A callback stops its own listener while another thread stops it: the
// other thread waits for the callback, which must not wait for it.
TEST_F(EventListener, ACallbackAndAnotherThreadMayStopItAtOnce) {
  for (const bool destroy : {false, true}) {
    auto listener = std::make_unique<KEventListener>(name_);
    KEventListener* raw = listener.get();
    Counter entered;
    Gate stopCalled;
    std::atomic<bool> stoppedInside{false};
    raw->addCallback([&] {
      entered.bump();
      stopCalled.waitOpen();
      // Gives the other thread the time to be inside its stop.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      raw->stop();
      stoppedInside = true;
    });
    ASSERT_TRUE(raw->start());
    signal();
    ASSERT_TRUE(entered.waitFor(1));
    auto stopped = std::async(std::launch::async, [&] {
      if (destroy)
        listener.reset();
      else
        raw->stop();
    });
    stopCalled.open();
    if (stopped.wait_for(concurrenttest::kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "the two stops wait for each other";
      std::abort();
    }
    EXPECT_TRUE(stoppedInside.load()) << "the outer stop returned while its callback ran";
  }
}

// Each listener resets the shared event, so one cannot count on seeing
// every signal: follow-ups run after a signal was handled, once the event
// stayed quiet, on the callbacks' thread and after them.
TEST_F(EventListener, FollowUpsRunAfterTheCallbacksOfASignalOnceTheEventIsQuiet) {
  KEventListener listener(name_);
  std::atomic<int> callbacks{0};
  std::atomic<int> callbacksBeforeFollowUp{-1};
  std::atomic<bool> followUpSawEventSet{true};
  Counter followUps;
  listener.addCallback([&] { callbacks.fetch_add(1); });
  listener.addFollowUp(nullptr);
  listener.addFollowUp([&] {
    callbacksBeforeFollowUp = callbacks.load();
    followUpSawEventSet = WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0;
    followUps.bump();
  });
  ASSERT_TRUE(listener.start());
  signal();
  ASSERT_TRUE(followUps.waitFor(1));
  EXPECT_EQ(callbacksBeforeFollowUp.load(), 1);
  EXPECT_FALSE(followUpSawEventSet.load()) << "a follow-up runs without a pending signal";
  // A second signal brings its own callback and follow-up.
  signal();
  ASSERT_TRUE(followUps.waitFor(2));
  EXPECT_EQ(callbacksBeforeFollowUp.load(), 2);
  listener.stop();
}

// The follow-up waits its delay after the callbacks of the signal ended:
// bounded from below only. One signal brings one follow-up: with the event
// quiet, none comes after it.
TEST_F(EventListener, AFollowUpWaitsItsDelayAfterTheCallbacks) {
  using Clock = std::chrono::steady_clock;
  KEventListener listener(name_);
  std::mutex mutex;
  Clock::time_point callbackEnded, followUpBegan;
  Counter followUps;
  listener.addCallback([&] {
    std::lock_guard<std::mutex> lock(mutex);
    callbackEnded = Clock::now();
  });
  listener.addFollowUp([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      followUpBegan = Clock::now();
    }
    followUps.bump();
  });
  ASSERT_TRUE(listener.start());
  signal();
  ASSERT_TRUE(followUps.waitFor(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kdms::kFollowUpDelayMs));
  listener.stop();
  EXPECT_EQ(followUps.value(), 1) << "follow-ups went on without a signal";
  std::lock_guard<std::mutex> lock(mutex);
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(followUpBegan - callbackEnded).count();
  // A system's timer may end its wait a tick early.
  EXPECT_GE(waited, static_cast<long long>(kdms::kFollowUpDelayMs) * 3 / 4);
}

// A follow-up runs with the wait armed: a signal that comes while it runs,
// also one another program resets at once, runs the callbacks again and
// brings its own follow-up.
TEST_F(EventListener, ASignalResetAwayWhileAFollowUpRunsIsStillAnswered) {
  KEventListener listener(name_);
  Counter callbacks;
  Counter followUps;
  listener.addCallback([&] { callbacks.bump(); });
  listener.addFollowUp([&] {
    if (followUps.value() == 0) {
      // As long as a check of a large file takes, then a writer's set and
      // another listener's reset.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      SetEvent(event_.get());
      ResetEvent(event_.get());
    }
    followUps.bump();
  });
  ASSERT_TRUE(listener.start());
  signal();
  ASSERT_TRUE(callbacks.waitFor(2)) << "the signal during the follow-up was lost";
  ASSERT_TRUE(followUps.waitFor(2)) << "the second signal brought no follow-up";
  // Once the event stays quiet, the follow-ups end too.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kdms::kFollowUpDelayMs));
  const int settled = followUps.value();
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kdms::kFollowUpDelayMs));
  EXPECT_EQ(followUps.value(), settled);
  EXPECT_EQ(callbacks.value(), 2);
  listener.stop();
}

TEST_F(EventListener, NoCallbackRunsAfterStopReturns) {
  KEventListener listener(name_);
  std::atomic<bool> stopped{false};
  std::atomic<int> late{0};
  Counter calls;
  listener.addCallback([&] {
    if (stopped.load()) late.fetch_add(1);
    calls.bump();
  });
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    while (!done.load()) SetEvent(event_.get());
  });
  for (int round = 0; round < 10; ++round) {
    stopped = false;
    const int before = calls.value();
    ASSERT_TRUE(listener.start());
    ASSERT_TRUE(calls.waitFor(before + 2)) << "round " << round;
    listener.stop();
    stopped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done = true;
  signaller.join();
  EXPECT_EQ(late.load(), 0);
}

TEST_F(EventListener, WakesWhenARealSecondProcessSignals) {
  ASSERT_FALSE(concurrenttest::kEventProbe.empty());
  KEventListener listener(name_);
  Counter calls;
  listener.addCallback([&calls] { calls.bump(); });
  ASSERT_TRUE(listener.start());
  const testsupport::ProcessResult writer =
      testsupport::runProcess({concurrenttest::kEventProbe, "signal", name_});
  ASSERT_EQ(writer.exitCode, 0);
  EXPECT_TRUE(calls.waitFor(1));
  listener.stop();
}

TEST_F(EventListener, OpensAnEventAnotherProcessAlreadySignalled) {
  // The listener's first start finds the event as the writer left it.
  SetEvent(event_.get());
  KEventListener listener(name_);
  Counter calls;
  listener.addCallback([&calls] { calls.bump(); });
  ASSERT_TRUE(listener.start());
  EXPECT_TRUE(calls.waitFor(1));
  listener.stop();
}

}  // namespace
