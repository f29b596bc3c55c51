// What a listener and its writers rely on of named events: the event a
// listener makes itself releases every listener on one set, a set always
// wakes the waiter (no wait sleeps out its time-out), and a stopped
// listener keeps its event for the next start while leaving nothing armed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/concurrent/wait_center.h"
#include "platform/events/event_listener.h"
#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/support/background_process.h"

namespace {

using concurrenttest::Counter;
using kdms::KEventListener;
using kdms::ScopedHandle;

// Long enough that only a lost wake-up runs into it.
constexpr DWORD kWaitMs = 10000;

class EventSemantics : public concurrenttest::IsolatedObjects {
 protected:
  void TearDown() override {
    EXPECT_TRUE(kconcurrent::WaitCenter::instance()->isEmpty())
        << "a listener left a wait registered";
  }
};

TEST_F(EventSemantics, TheListenersOwnEventReleasesEveryListenerOnOneSet) {
  // Nobody creates the event before the listeners: the first one's start
  // makes it.
  const std::string name = concurrenttest::freshName("own-event");
  Counter first, second;
  KEventListener one(name), two(name);
  one.addCallback([&first] { first.bump(); });
  two.addCallback([&second] { second.bump(); });
  ASSERT_TRUE(one.start());
  ASSERT_TRUE(two.start());
  {
    ScopedHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    ASSERT_TRUE(event) << "the listener made no event";
    ASSERT_TRUE(SetEvent(event.get()));
  }
  EXPECT_TRUE(first.waitFor(1)) << "one set did not reach the first listener";
  EXPECT_TRUE(second.waitFor(1)) << "one set did not reach the second listener";
  one.stop();
  two.stop();
}

// A ping-pong on two auto-reset events: each wait must end with the
// other side's set, never with its time-out.
TEST_F(EventSemantics, ASetAlwaysWakesTheWaitingThread) {
  ScopedHandle ping(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  ScopedHandle pong(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  ASSERT_TRUE(ping && pong);
  constexpr int kRounds = 2000;
  int otherFailedAt = -1;
  DWORD otherResult = WAIT_OBJECT_0;
  std::thread other([&] {
    for (int round = 0; round < kRounds; ++round) {
      const DWORD result = WaitForSingleObject(ping.get(), kWaitMs);
      if (result != WAIT_OBJECT_0) {
        otherFailedAt = round;
        otherResult = result;
        return;
      }
      SetEvent(pong.get());
    }
  });
  int failedAt = -1;
  DWORD failed = WAIT_OBJECT_0;
  for (int round = 0; round < kRounds && failedAt < 0; ++round) {
    SetEvent(ping.get());
    const DWORD result = WaitForSingleObject(pong.get(), kWaitMs);
    if (result != WAIT_OBJECT_0) {
      failedAt = round;
      failed = result;
    }
  }
  // A side that gave up leaves the other waiting: let it end.
  SetEvent(ping.get());
  other.join();
  EXPECT_EQ(failedAt, -1) << "this thread's wait ended with " << failed;
  EXPECT_EQ(otherFailedAt, -1) << "the other thread's wait ended with " << otherResult;
}

TEST_F(EventSemantics, ASetAlwaysWakesAWaiterInAnotherProcess) {
  ASSERT_FALSE(concurrenttest::kEventProbe.empty());
  const std::string pingName = concurrenttest::freshName("ping");
  const std::string pongName = concurrenttest::freshName("pong");
  ScopedHandle ping(CreateEventA(nullptr, FALSE, FALSE, pingName.c_str()));
  ScopedHandle pong(CreateEventA(nullptr, FALSE, FALSE, pongName.c_str()));
  ASSERT_TRUE(ping && pong);
  constexpr int kRounds = 500;
  testsupport::BackgroundProcess probe(
      {concurrenttest::kEventProbe, "pong", pingName, pongName, std::to_string(kRounds)});
  ASSERT_TRUE(probe.started());
  ASSERT_EQ(probe.readLine(), "ready");
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(SetEvent(ping.get()));
    const DWORD result = WaitForSingleObject(pong.get(), kWaitMs);
    ASSERT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0)) << "round " << round;
  }
  EXPECT_EQ(probe.readLine(), "") << "the probe's wait did not see a signal";
  EXPECT_EQ(probe.wait(), 0);
}

TEST_F(EventSemantics, ASecondStartThenStopLeavesNothingListening) {
  const std::string name = concurrenttest::freshName("restart");
  ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  KEventListener listener(name);
  Counter calls;
  listener.addCallback([&calls] { calls.bump(); });
  ASSERT_TRUE(listener.start());
  EXPECT_FALSE(listener.start());
  listener.stop();
  EXPECT_TRUE(kconcurrent::WaitCenter::instance()->isEmpty())
      << "a wait is still registered after stop()";

  // A witness on the same event takes the set; the stopped listener must
  // not have run by the time the witness has been stopped.
  KEventListener witness(name);
  Counter seen;
  witness.addCallback([&seen] { seen.bump(); });
  ASSERT_TRUE(witness.start());
  ASSERT_TRUE(SetEvent(event.get()));
  ASSERT_TRUE(seen.waitFor(1));
  witness.stop();
  EXPECT_EQ(calls.value(), 0) << "a callback ran after stop()";
}

TEST_F(EventSemantics, AStoppedListenerKeepsItsEventAndTheNextStartReusesIt) {
  // The listener alone holds the event it made.
  const std::string name = concurrenttest::freshName("kept");
  KEventListener listener(name);
  Counter calls;
  listener.addCallback([&calls] { calls.bump(); });
  ASSERT_TRUE(listener.start());
  listener.stop();
  {
    ScopedHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    ASSERT_TRUE(event) << "the stopped listener let its event go";
    // Set while nobody listens: the state stays with the event.
    ASSERT_TRUE(SetEvent(event.get()));
  }
  EXPECT_EQ(calls.value(), 0);
  ASSERT_TRUE(listener.start());
  EXPECT_TRUE(calls.waitFor(1)) << "the next start did not find the set it kept";
  listener.stop();
}

}  // namespace
