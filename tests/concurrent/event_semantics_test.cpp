// What a listener and its writers rely on of named events: the event a
// listener makes itself releases every listener on one set, a set always
// wakes the waiter (no wait sleeps out its time-out), and a stopped
// listener keeps its event for the next start while leaving nothing armed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrent/wait_center.h"
#include "platform/events/event_listener.h"
#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/support/host.h"
#include "tests/support/line_process.h"

namespace {

using concurrenttest::Counter;
using kdms::KEventListener;
using kdms::ScopedHandle;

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
  // Under Wine a set that one of a process's pool waits resets at once
  // may release only that one; the library does not depend on more.
  if (testsupport::knownWineGap("a set one of a process's pool waits resets at once may "
                                "release only that wait")) {
    EXPECT_TRUE(first.waitFor(1) || second.waitFor(1)) << "one set reached no listener";
  } else {
    EXPECT_TRUE(first.waitFor(1)) << "one set did not reach the first listener";
    EXPECT_TRUE(second.waitFor(1)) << "one set did not reach the second listener";
  }
  one.stop();
  two.stop();
}

// A ping-pong on four auto-reset events in which each player's waits are
// judged by the other: the player that sets an event waits for the answer
// with less patience than the waiter has time-out, so a waiter that sleeps
// through its wake-up (and only notices the set when its own time-out
// ends) makes the setter's wait end without its signal.
constexpr DWORD kLongWaitMs = 60000;
constexpr DWORD kPatienceMs = 10000;

// The first player; the second is the same with the roles of even and odd
// rounds swapped (the probe's "pong" plays it). Returns the first round
// whose wait ended without its signal, or -1.
int playFirst(HANDLE const events[4], int rounds, DWORD* result) {
  for (int round = 0; round < rounds; ++round) {
    const bool even = round % 2 == 0;
    if (even) SetEvent(events[0]);
    *result = WaitForSingleObject(even ? events[1] : events[2], even ? kPatienceMs : kLongWaitMs);
    if (*result != WAIT_OBJECT_0) return round;
    if (!even) SetEvent(events[3]);
  }
  return -1;
}

int playSecond(HANDLE const events[4], int rounds, DWORD* result) {
  for (int round = 0; round < rounds; ++round) {
    const bool even = round % 2 == 0;
    if (!even) SetEvent(events[2]);
    *result = WaitForSingleObject(even ? events[0] : events[3], even ? kLongWaitMs : kPatienceMs);
    if (*result != WAIT_OBJECT_0) return round;
    if (even) SetEvent(events[1]);
  }
  return -1;
}

TEST_F(EventSemantics, ASetAlwaysWakesTheWaitingThread) {
  ScopedHandle owned[4];
  HANDLE events[4] = {};
  for (int i = 0; i < 4; ++i) {
    owned[i].reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(owned[i]);
    events[i] = owned[i].get();
  }
  // A set that lands between a waiter's look at the event and its sleep
  // is the narrow race of our POSIX layer's wait: enough rounds to meet
  // it. The system's own events under Wine need fewer.
#ifdef _WIN32
  constexpr int kRounds = 2000;
#else
  constexpr int kRounds = 20000;
#endif
  DWORD otherResult = WAIT_OBJECT_0;
  int otherFailedAt = -1;
  std::thread other([&] { otherFailedAt = playSecond(events, kRounds, &otherResult); });
  DWORD result = WAIT_OBJECT_0;
  const int failedAt = playFirst(events, kRounds, &result);
  // A player that gave up leaves the other one waiting: let it end.
  if (failedAt >= 0)
    for (HANDLE event : events) SetEvent(event);
  other.join();
  EXPECT_EQ(failedAt, -1) << "this thread's wait ended with " << result;
  EXPECT_EQ(otherFailedAt, -1) << "the other thread's wait ended with " << otherResult;
}

TEST_F(EventSemantics, ASetAlwaysWakesAWaiterInAnotherProcess) {
  ASSERT_FALSE(concurrenttest::kEventProbe.empty());
  std::vector<std::string> args = {concurrenttest::kEventProbe, "pong"};
  ScopedHandle owned[4];
  HANDLE events[4] = {};
  for (int i = 0; i < 4; ++i) {
    args.push_back(concurrenttest::freshName("pong"));
    owned[i].reset(CreateEventA(nullptr, FALSE, FALSE, args.back().c_str()));
    ASSERT_TRUE(owned[i]);
    events[i] = owned[i].get();
  }
  constexpr int kRounds = 500;
  args.push_back(std::to_string(kRounds));
  testsupport::LineProcess probe(args);
  ASSERT_TRUE(probe.started());
  ASSERT_EQ(probe.readLine(), "ready");
  DWORD result = WAIT_OBJECT_0;
  const int failedAt = playFirst(events, kRounds, &result);
  if (failedAt >= 0) {
    for (HANDLE event : events) SetEvent(event);
    probe.kill();
  }
  EXPECT_EQ(failedAt, -1) << "this process's wait ended with " << result;
  EXPECT_EQ(probe.readLine(), "") << "the probe's wait did not see a signal";
  const int exitCode = probe.wait();
  if (failedAt < 0) {
    EXPECT_EQ(exitCode, 0);
  }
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
