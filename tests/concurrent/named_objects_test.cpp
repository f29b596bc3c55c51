// Named events and mutexes as Windows shares them between the processes
// of a session: opened by name with their state, alive while any process
// holds a handle, fresh again once the last holder has gone, also by a
// crash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/support/line_process.h"
#include "tests/support/process.h"

namespace {

using concurrenttest::freshName;
using kdms::ScopedHandle;

// Tests for one kind of object after another, each under a name from freshName() so that they do
// not meet each other's objects. ScopedHandle closes handles at scope end, and several tests use
// that to decide when the last holder goes. Helper processes are started from the probe program
// and answer in lines of text.
class NamedObjects : public concurrenttest::IsolatedObjects {
 protected:
  // A fatal failure here keeps the test body from running, so no test tries to launch a probe
  // without a path.
  void SetUp() override { ASSERT_FALSE(concurrenttest::kEventProbe.empty()); }

  // Callers read GetLastError() after this returns to tell a new event from an opened one, so no
  // other Win32 call may follow CreateEventA here.
  static ScopedHandle createEvent(const std::string& name, bool manual = true,
                                  bool initial = false) {
    return ScopedHandle(CreateEventA(nullptr, manual ? TRUE : FALSE, initial ? TRUE : FALSE,
                                     name.c_str()));
  }
  // A zero time-out polls without blocking. On an auto-reset event a successful poll would consume
  // the signal, so the tests use this on manual-reset events only.
  static bool isSignalled(const ScopedHandle& event) {
    return WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
  }
  // A probe holding an object until the test ends it.
  static std::unique_ptr<testsupport::LineProcess> holder(const std::vector<std::string>& args) {
    std::vector<std::string> argv{concurrenttest::kEventProbe};
    argv.insert(argv.end(), args.begin(), args.end());
    auto probe = std::make_unique<testsupport::LineProcess>(argv);
    // Reading "ready" before returning means the caller can count on the object being there. This
    // is EXPECT because ASSERT needs a function that returns void.
    EXPECT_EQ(probe->readLine(), "ready") << "the probe did not start: " << args[0];
    return probe;
  }
};

TEST_F(NamedObjects, SecondCreatorOpensTheSameEventWithItsState) {
  const std::string name = freshName("same");
  ScopedHandle first = createEvent(name);
  ASSERT_TRUE(first);
  // Creating and opening both give a valid handle; only the last error tells them apart.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(isSignalled(first));

  SetEvent(first.get());
  // Flags of a later creator do not change the existing event.
  ScopedHandle second = createEvent(name, false, false);
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(isSignalled(second));
  EXPECT_TRUE(isSignalled(second)) << "still manual reset: a wait does not consume the signal";

  // Reset through one handle and read through the other: both share one state.
  ResetEvent(second.get());
  EXPECT_FALSE(isSignalled(first));
}

TEST_F(NamedObjects, AnEventWhoseLastHandleClosedStartsAfresh) {
  const std::string name = freshName("fresh");
  {
    // Set before its only handle closes, so that an event that outlived the scope would show up as
    // signalled below.
    ScopedHandle event = createEvent(name);
    SetEvent(event.get());
  }
  ScopedHandle again = createEvent(name);
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(isSignalled(again));
}

TEST_F(NamedObjects, AutoResetEventReleasesOneWaitPerSignal) {
  // Created signalled, so the first wait succeeds without any SetEvent.
  ScopedHandle event = createEvent(freshName("auto"), false, true);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
  SetEvent(event.get());
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST_F(NamedObjects, AWaiterWakesWhenAnotherThreadSignals) {
  ScopedHandle event = createEvent(freshName("wake"));
  EXPECT_EQ(WaitForSingleObject(event.get(), 20), WAIT_TIMEOUT);
  std::thread setter([&event] { SetEvent(event.get()); });
  // The setter may run before this wait begins; manual reset keeps the signal, so the wait still
  // ends.
  EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
  setter.join();
}

TEST_F(NamedObjects, OpeningNeedsALiveObjectOfTheSameKind) {
  const std::string name = freshName("kind");
  // Clears any older error, so that the code read below comes from the failed open.
  SetLastError(0);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  ScopedHandle mutex(CreateMutexA(nullptr, FALSE, name.c_str()));
  ASSERT_TRUE(mutex);
  ScopedHandle opened(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()));
  EXPECT_TRUE(opened);
  // Events and mutexes share one namespace.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);

  // Two handles keep the mutex alive, so both must close before the name is free.
  opened.reset();
  mutex.reset();
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr)
      << "the mutex is gone with its last handle";
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedObjects, MutexIsOwnedByOneThreadAtATime) {
  ScopedHandle mutex(CreateMutexA(nullptr, TRUE, freshName("owned").c_str()));
  ASSERT_TRUE(mutex);
  // Recursive for its owner.
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  DWORD otherResult = 0, otherRelease = 0, otherError = 0, timedResult = 0;
  std::chrono::steady_clock::duration timedWait{};
  std::thread other([&] {
    otherResult = WaitForSingleObject(mutex.get(), 0);
    // A timed wait lasts its whole time, sub-second part included.
    const auto start = std::chrono::steady_clock::now();
    timedResult = WaitForSingleObject(mutex.get(), 1500);
    timedWait = std::chrono::steady_clock::now() - start;
    otherRelease = ReleaseMutex(mutex.get());
    // The last error belongs to each thread, so it has to be read here, not after the join.
    otherError = GetLastError();
  });
  other.join();
  EXPECT_EQ(otherResult, WAIT_TIMEOUT);
  EXPECT_EQ(timedResult, WAIT_TIMEOUT);
  // Allows 100 ms of slack under the 1500 asked for; a wait that dropped the half second would end
  // near 1000 and fail.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(timedWait).count(), 1400);
  EXPECT_EQ(otherRelease, static_cast<DWORD>(FALSE));
  EXPECT_EQ(otherError, ERROR_NOT_OWNER);
  // This thread owns the mutex twice, once from creation and once from the zero wait. Two releases
  // balance that, and the third fails.
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_FALSE(ReleaseMutex(mutex.get()));

  std::thread taker([&] { otherResult = WaitForSingleObject(mutex.get(), 0); });
  taker.join();
  // Its owner ended without releasing it.
  EXPECT_EQ(otherResult, WAIT_OBJECT_0);
  // WAIT_ABANDONED still grants ownership, which is why the release after it succeeds.
  EXPECT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

// A name another process made already gives its mutex as it is: the
// initial owner asked for is not given.
TEST_F(NamedObjects, AnExistingMutexIsOpenedNotTakenWhateverTheInitialOwnerAsked) {
  for (const char* held : {"", "own"}) {
    const std::string row = *held != '\0' ? "owned by the other process" : "owned by no one";
    const std::string name = freshName("existing");
    auto probe = holder({"hold-mutex", name, held});
    ScopedHandle mutex(CreateMutexA(nullptr, TRUE, name.c_str()));
    ASSERT_TRUE(mutex) << row;
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << row;
    // If the probe owns the mutex, a zero wait times out. If nobody does, a wait would succeed and
    // prove nothing, so a release that fails shows that this thread was not made owner.
    if (*held != '\0') {
      EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT) << row;
    } else {
      EXPECT_FALSE(ReleaseMutex(mutex.get())) << row;
      EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER) << row;
    }
    probe->closeInput();
    EXPECT_EQ(probe->wait(), 0) << row;
  }
}

TEST_F(NamedObjects, WrongHandlesFailCleanly) {
  ScopedHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  ScopedHandle event = createEvent("");
  ASSERT_TRUE(mutex);
  ASSERT_TRUE(event);
  EXPECT_FALSE(SetEvent(mutex.get()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ResetEvent(nullptr));
  EXPECT_FALSE(ReleaseMutex(event.get()));
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  // One character more than MAX_PATH, the longest name allowed.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, std::string(MAX_PATH + 1, 'n').c_str()), nullptr);
}

TEST_F(NamedObjects, AnotherProcessSeesAndChangesTheSameEvent) {
  const std::string name = freshName("shared");
  auto probe = holder({"hold-event", name, "set"});
  ScopedHandle event = createEvent(name);
  ASSERT_TRUE(event);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(isSignalled(event)) << "opened with the state the other process gave it";
  // Cleared first, so that the wait below can end only through the third process's signal.
  ResetEvent(event.get());

  // A waiter here wakes when a third process signals.
  std::thread signaller([&name] {
    // runProcess gives back an exit code and so lasts as long as the process; a thread of its own
    // lets the wait here overlap it.
    testsupport::runProcess({concurrenttest::kEventProbe, "signal", name});
  });
  EXPECT_EQ(WaitForSingleObject(event.get(), 10000), WAIT_OBJECT_0);
  signaller.join();
  probe->closeInput();
  EXPECT_EQ(probe->wait(), 0);
}

TEST_F(NamedObjects, ANameLeftByAKilledProcessIsFresh) {
  const std::string event = freshName("killed-event");
  const std::string mutex = freshName("killed-mutex");
  auto eventHolder = holder({"hold-event", event, "set"});
  auto mutexHolder = holder({"hold-mutex", mutex, "own"});
  // Each probe is its object's only holder, and the checks follow at once, so they rely on the
  // process being gone when kill() returns.
  eventHolder->kill();
  mutexHolder->kill();

  SetLastError(0);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, mutex.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ScopedHandle again = createEvent(event);
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(isSignalled(again));
  ScopedHandle newMutex(CreateMutexA(nullptr, FALSE, mutex.c_str()));
  ASSERT_TRUE(newMutex);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // A mutex left over from the killed owner would give WAIT_ABANDONED instead.
  EXPECT_EQ(WaitForSingleObject(newMutex.get(), 0), WAIT_OBJECT_0) << "nobody owns it";
  ReleaseMutex(newMutex.get());
}

TEST_F(NamedObjects, AMutexOwnedByAKilledProcessIsAbandoned) {
  const std::string name = freshName("abandoned");
  auto probe = holder({"hold-mutex", name, "own"});
  // Opened before the kill, so this handle keeps the mutex alive past its owner; without it the
  // name would simply start afresh.
  ScopedHandle mutex(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()));
  ASSERT_TRUE(mutex);
  // Shows that the probe really owns the mutex before it is killed.
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT);
  probe->kill();
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 10000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST_F(NamedObjects, AnOpenerRacingTheLastCloserGetsOneSharedObject) {
  // One thread keeps opening and closing the name, so that it is often
  // the last holder as the other opens it; every two handles the other
  // holds at once must be one event.
  const std::string name = freshName("race");
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) ScopedHandle(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  });
  // Failures are counted, not asserted, inside the loop: leaving the test early would destroy the
  // churn thread unjoined and terminate the program.
  int apart = 0;
  for (int i = 0; i < 300; ++i) {
    ScopedHandle first = createEvent(name);
    ScopedHandle second = createEvent(name);
    if (!first || !second) {
      ++apart;
      continue;
    }
    SetEvent(first.get());
    if (!isSignalled(second)) ++apart;
    // Resetting through the second handle checks the other direction and leaves the event clear
    // for the next round, which may open the same one if the churn thread still holds it.
    ResetEvent(second.get());
    if (isSignalled(first)) ++apart;
  }
  // Must come before the join, as the churn thread loops until it sees this.
  done = true;
  churn.join();
  EXPECT_EQ(apart, 0);
}

TEST_F(NamedObjects, ProcessIdIsTheOneTheSystemGives) {
  testsupport::LineProcess probe({concurrenttest::kEventProbe, "pid"});
  ASSERT_TRUE(probe.started());
  // Compares the id the child prints with the one its parent holds for it.
  EXPECT_EQ(probe.readLine(), std::to_string(probe.pid()));
  EXPECT_EQ(probe.wait(), 0);
}

}  // namespace
