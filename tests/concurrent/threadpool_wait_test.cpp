// Thread-pool waits with Windows' semantics: once per arming, on a pool
// thread, with the wait's context; disarming, time-outs, waiting for and
// cancelling callbacks; waits of different callbacks in parallel; a process
// that exits with armed waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_threadpool_wait.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/support/line_process.h"

namespace {

using concurrenttest::Counter;
using concurrenttest::Gate;
using kdms::ScopedHandle;
using kdms::ScopedThreadpoolWait;

// What the pool hands to the callbacks of one wait.
struct Seen {
  // Bumped last in record, so a test whose waitFor has returned can read the other fields as that
  // call left them.
  Counter calls;
  // Zero until the first call; a test spins on it to learn that a callback has begun.
  std::atomic<DWORD> thread{0};
  // Starts as neither WAIT_OBJECT_0 (0) nor WAIT_TIMEOUT (258), so a result check cannot pass
  // before a callback has stored one.
  std::atomic<DWORD> result{0xFFFFu};
  std::atomic<bool> rearm{false};
  // When null, record leaves the event signalled. Needed with rearm, since arming on a null handle
  // would disarm the wait instead.
  HANDLE event = nullptr;
  Gate* hold = nullptr;  // blocks each call until opened
  // Set only after hold has been passed, so it tells a call that ended from one that merely began.
  std::atomic<bool> finished{false};
};

// The order matters: the event is reset before the wait is armed again, as a manual-reset event
// left signalled would fire it at once, over and over.
void CALLBACK record(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT wait, TP_WAIT_RESULT result) {
  auto* seen = static_cast<Seen*>(context);
  seen->thread.store(GetCurrentThreadId());
  seen->result.store(result);
  if (seen->event != nullptr) ResetEvent(seen->event);
  if (seen->hold != nullptr) seen->hold->waitOpen();
  if (seen->rearm.load()) SetThreadpoolWait(wait, seen->event, nullptr);
  seen->finished.store(true);
  seen->calls.bump();
}

class ThreadpoolWait : public concurrenttest::IsolatedObjects {
 protected:
  // A manual-reset event stays signalled until ResetEvent; with manual false, one satisfied wait
  // consumes the signal.
  ScopedHandle newEvent(bool manual = true) {
    return ScopedHandle(CreateEventA(nullptr, manual ? TRUE : FALSE, FALSE,
                                     concurrenttest::freshName("pool").c_str()));
  }
  // The wait keeps a pointer to seen, so each test declares its Seen first and the wait is
  // destroyed before it.
  static ScopedThreadpoolWait newWait(Seen& seen) {
    return ScopedThreadpoolWait(CreateThreadpoolWait(&record, &seen, nullptr));
  }
};

TEST_F(ThreadpoolWait, FiresOncePerArmingOnAPoolThread) {
  ScopedHandle event = newEvent();
  Seen seen;
  seen.event = event.get();
  ScopedThreadpoolWait wait = newWait(seen);
  ASSERT_TRUE(wait);
  SetThreadpoolWait(wait.get(), event.get(), nullptr);
  SetEvent(event.get());
  ASSERT_TRUE(seen.calls.waitFor(1));
  EXPECT_EQ(seen.result.load(), WAIT_OBJECT_0);
  EXPECT_NE(seen.thread.load(), GetCurrentThreadId());

  // Not re-armed: a second signal finds nobody waiting.
  SetEvent(event.get());
  // FALSE lets queued callbacks run rather than dropping them, so a wrong second call would show
  // in the count.
  WaitForThreadpoolWaitCallbacks(wait.get(), FALSE);
  EXPECT_EQ(seen.calls.value(), 1);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0) << "nobody reset it";

  // Arming on a signalled event fires at once.
  SetThreadpoolWait(wait.get(), event.get(), nullptr);
  // The event is still signalled from the second SetEvent, so no further one is needed.
  EXPECT_TRUE(seen.calls.waitFor(2));
}

TEST_F(ThreadpoolWait, ReArmingInsideTheCallbackWaitsForTheNextSignal) {
  ScopedHandle event = newEvent();
  Seen seen;
  seen.event = event.get();
  seen.rearm = true;
  ScopedThreadpoolWait wait = newWait(seen);
  SetThreadpoolWait(wait.get(), event.get(), nullptr);
  for (int round = 1; round <= 5; ++round) {
    // When waitFor returns, the last call has already reset the event and armed the wait, so each
    // SetEvent brings exactly one more call.
    SetEvent(event.get());
    ASSERT_TRUE(seen.calls.waitFor(round)) << "round " << round;
  }
  // Cleared before disarming; otherwise a callback still to run could arm the wait again
  // afterwards.
  seen.rearm = false;
  SetThreadpoolWait(wait.get(), nullptr, nullptr);
  WaitForThreadpoolWaitCallbacks(wait.get(), TRUE);
}

TEST_F(ThreadpoolWait, ANullHandleDisarms) {
  ScopedHandle event = newEvent();
  // Neither Seen names the event, so no callback resets it and hides the signal from the other
  // wait.
  Seen disarmed, witness;
  ScopedThreadpoolWait wait = newWait(disarmed);
  ScopedThreadpoolWait other = newWait(witness);
  SetThreadpoolWait(wait.get(), event.get(), nullptr);
  SetThreadpoolWait(wait.get(), nullptr, nullptr);
  SetThreadpoolWait(other.get(), event.get(), nullptr);
  SetEvent(event.get());
  ASSERT_TRUE(witness.calls.waitFor(1));
  WaitForThreadpoolWaitCallbacks(wait.get(), FALSE);
  EXPECT_EQ(disarmed.calls.value(), 0);
}

TEST_F(ThreadpoolWait, ATimeOutFiresWithWaitTimeout) {
  ScopedHandle event = newEvent();
  Seen seen;
  ScopedThreadpoolWait wait = newWait(seen);
  FILETIME in20ms{};
  // A negative time is relative to now: 200000 units of 100 ns are 20 ms. As 64-bit two's
  // complement this is 0xFFFFFFFFFFFCF2C0, split into low 0xFFFCF2C0 and high 0xFFFFFFFF.
  const int64_t relative = -200000;  // 100 ns units
  in20ms.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(relative) & 0xFFFFFFFFu);
  in20ms.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(relative) >> 32);
  SetThreadpoolWait(wait.get(), event.get(), &in20ms);
  ASSERT_TRUE(seen.calls.waitFor(1));
  EXPECT_EQ(seen.result.load(), WAIT_TIMEOUT);
}

TEST_F(ThreadpoolWait, AnAbsoluteTimeOutFiresAtThatSystemTime) {
  ScopedHandle event = newEvent();
  Seen seen;
  ScopedThreadpoolWait wait = newWait(seen);
  // A system time 200 ms from now, in 100 ns units since 1601.
  constexpr int64_t kUnixEpochIn1601Ticks = 116444736000000000;
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  const auto began = std::chrono::steady_clock::now();
  const int64_t at = kUnixEpochIn1601Ticks +
                     std::chrono::duration_cast<Ticks>(
                         std::chrono::system_clock::now().time_since_epoch() +
                         std::chrono::milliseconds(200))
                         .count();
  FILETIME when{};
  when.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(at) & 0xFFFFFFFFu);
  when.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32);
  SetThreadpoolWait(wait.get(), event.get(), &when);
  ASSERT_TRUE(seen.calls.waitFor(1));
  EXPECT_EQ(seen.result.load(), WAIT_TIMEOUT);
  // The system clock's ticks may be coarse: a bound well below the time.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100))
      << "fired long before the time it was given";
}

TEST_F(ThreadpoolWait, AnAutoResetSignalSatisfiesOneWait) {
  ScopedHandle event = newEvent(false);
  Seen first, second;
  ScopedThreadpoolWait a = newWait(first);
  ScopedThreadpoolWait b = newWait(second);
  SetThreadpoolWait(a.get(), event.get(), nullptr);
  SetThreadpoolWait(b.get(), event.get(), nullptr);
  // Either wait may take the first signal, so only the sum is predictable.
  auto fired = [&] { return first.calls.value() + second.calls.value(); };

  SetEvent(event.get());
  while (fired() == 0) std::this_thread::yield();
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT) << "the signal was consumed";
  // The wait that fired is no longer armed: the next signal is the other's.
  SetEvent(event.get());
  // One call each and two in total: the second signal did not go to the wait that had already
  // fired.
  ASSERT_TRUE(first.calls.waitFor(1));
  ASSERT_TRUE(second.calls.waitFor(1));
  EXPECT_EQ(fired(), 2);
}

TEST_F(ThreadpoolWait, WaitingForCallbacksWaitsForTheRunningOne) {
  ScopedHandle event = newEvent();
  Gate gate;
  Seen seen;
  seen.hold = &gate;
  ScopedThreadpoolWait wait = newWait(seen);
  SetThreadpoolWait(wait.get(), event.get(), nullptr);
  SetEvent(event.get());
  while (seen.thread.load() == 0) std::this_thread::yield();
  // Opens the gate from another thread, since this one is about to block until the callback
  // returns.
  std::thread opener([&gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.open();
  });
  // TRUE drops only callbacks that have not started; this one has already stored its thread id, so
  // it must be waited for.
  WaitForThreadpoolWaitCallbacks(wait.get(), TRUE);
  EXPECT_TRUE(seen.finished.load()) << "returned while the callback still ran";
  opener.join();
}

struct Rendezvous {
  std::atomic<int> inside{0};
  Gate bothIn;
  Counter done;
};

void CALLBACK meetTheOther(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT) {
  auto* r = static_cast<Rendezvous*>(context);
  // fetch_add returns the earlier value: 0 for the first callback, 1 for the second, which opens
  // the gate for both.
  if (r->inside.fetch_add(1) == 1) r->bothIn.open();
  // Each waits for the other: only parallel callbacks get through.
  if (r->bothIn.waitOpen()) r->done.bump();
}

TEST_F(ThreadpoolWait, CallbacksOfDifferentWaitsRunInParallel) {
  ScopedHandle event = newEvent();
  Rendezvous meet;
  ScopedThreadpoolWait a(CreateThreadpoolWait(&meetTheOther, &meet, nullptr));
  ScopedThreadpoolWait b(CreateThreadpoolWait(&meetTheOther, &meet, nullptr));
  SetThreadpoolWait(a.get(), event.get(), nullptr);
  SetThreadpoolWait(b.get(), event.get(), nullptr);
  SetEvent(event.get());
  EXPECT_TRUE(meet.done.waitFor(2));
  // The counter can reach 2 before the callbacks have returned, so both are waited for before the
  // locals they use go away.
  WaitForThreadpoolWaitCallbacks(a.get(), TRUE);
  WaitForThreadpoolWaitCallbacks(b.get(), TRUE);
}

void CALLBACK closeItself(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT wait, TP_WAIT_RESULT) {
  CloseThreadpoolWait(wait);
  static_cast<Counter*>(context)->bump();
}

TEST_F(ThreadpoolWait, ClosingFromInsideItsOwnCallbackIsSafe) {
  ScopedHandle event = newEvent();
  Counter closed;
  // A raw pointer, because the callback closes the wait and a scoped owner would close it a second
  // time.
  PTP_WAIT wait = CreateThreadpoolWait(&closeItself, &closed, nullptr);
  SetThreadpoolWait(wait, event.get(), nullptr);
  SetEvent(event.get());
  EXPECT_TRUE(closed.waitFor(1));
}

void CALLBACK useMostOfTheStack(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT) {
  // Volatile keeps the writes, and so the array, from being optimised away. It takes 921600 of the
  // 1048576 bytes in 1 MB.
  volatile char big[900 * 1024];
  big[0] = 1;
  // Together with the write to the first byte, this touches both ends of the array.
  big[sizeof big - 1] = big[0];
  static_cast<Counter*>(context)->bump();
}

TEST_F(ThreadpoolWait, PoolThreadsHaveAWindowsSizedStack) {
  // 900 KB of locals fits a 1 MB stack.
  ScopedHandle event = newEvent();
  Counter done;
  ScopedThreadpoolWait wait(CreateThreadpoolWait(&useMostOfTheStack, &done, nullptr));
  SetThreadpoolWait(wait.get(), event.get(), nullptr);
  SetEvent(event.get());
  EXPECT_TRUE(done.waitFor(1));
}

TEST_F(ThreadpoolWait, AProcessExitsCleanlyWithArmedWaitsFiring) {
  ASSERT_FALSE(concurrenttest::kEventProbe.empty());
  for (int run = 0; run < 5; ++run) {
    // Each run gets a fresh event name; a crash on exit would show as a non-zero exit code.
    testsupport::LineProcess probe(
        {concurrenttest::kEventProbe, "exit-armed", concurrenttest::freshName("exit")});
    EXPECT_EQ(probe.readLine(), "ready") << "run " << run;
    EXPECT_EQ(probe.wait(), 0) << "run " << run;
  }
}

}  // namespace
