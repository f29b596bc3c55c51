// domainctl event: signalling a named event as the suite's writers do, and
// waiting for one, between real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/e2e/program_folder.h"
#include "tests/support/environment_override.h"
#include "tests/support/host.h"
#include "tests/support/line_process.h"

namespace e2e {
namespace {

// Runs domainctl event in real processes and checks that a named event carries a signal between
// them, with exit 0 for success, 1 for a wait that ran out or a name that cannot be used, and 2
// for a wrong call. Each test takes an event name, mostly from freshName, and passes it to
// folder.domainctl, which returns once the process has ended. Where a wait must still be running
// while the test signals, it is started as a LineProcess instead. The fixture sets
// DOMAINSVC_OBJECT_DIR to a path in a temporary folder for the length of each test.
class DomainctlEvent : public ::testing::Test {
 protected:
  // The process id keeps test programs running side by side apart, and the label keeps the tests
  // of one program apart, so a label must not be used twice here. In process 4120 the label "wait"
  // gives "dsvc-e2e-4120-wait".
  std::string freshName(const std::string& label) {
    return "dsvc-e2e-" + std::to_string(GetCurrentProcessId()) + "-" + label;
  }

  ProgramFolder folder;
  testsupport::TempDir objects_;
  // Must stay declared after objects_: members are constructed in the order of declaration, and
  // this initializer calls objects_.file.
  testsupport::EnvironmentOverride objectDir_{"DOMAINSVC_OBJECT_DIR", objects_.file("objects")};
};

TEST_F(DomainctlEvent, SignalSetsTheEventOthersHold) {
  const std::string name = freshName("signal");
  // Manual-reset and not set at first, so the final check can pass only if something signalled it.
  // The handle also keeps the event in being after domainctl exits.
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  auto result = folder.domainctl({"event", "signal", name});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "") << "a signal prints nothing";
  EXPECT_EQ(result.err, "");
  // A wait of 0 ms just polls: the signalling process has already ended, so the event must be set
  // by now.
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

TEST_F(DomainctlEvent, WaitReturnsOnceAnotherProcessSignals) {
  const std::string name = freshName("wait");
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  // Started without waiting for its end, since this command cannot finish before the signal below.
  // The 20 seconds bound the test if the signal never arrives.
  testsupport::LineProcess waiter(
      {folder.file(testsupport::exe("domainctl")), "event", "wait", name, "--timeout", "20"});
  ASSERT_TRUE(waiter.started());
  // The waiter may not have reached its wait yet. That does no harm: the event is manual-reset and
  // held here, so it stays set until the waiter looks.
  auto signal = folder.domainctl({"event", "signal", name});
  EXPECT_EQ(signal.exitCode, 0) << signal.err;
  EXPECT_EQ(waiter.readLine(), "signalled");
  EXPECT_EQ(waiter.wait(), 0);
}

TEST_F(DomainctlEvent, WaitTimesOutWithACode) {
  auto result = folder.domainctl({"event", "wait", freshName("quiet"), "--timeout", "0"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("not signalled"), std::string::npos) << result.err;
}

TEST_F(DomainctlEvent, WrongCallsExitWithUsage) {
  // Exit 2 keeps a wrong call apart from a wait that timed out, which exits 1. The long number is
  // above 2^64 - 1 (18446744073709551615), so it must be refused rather than wrapped to a small
  // timeout.
  const std::vector<std::vector<std::string>> wrong = {
      {"event"},
      {"event", "pulse", "x"},
      {"event", "signal"},
      {"event", "signal", "a", "b"},
      {"event", "wait"},
      {"event", "wait", "a", "b"},
      {"event", "wait", "a", "--timeout"},
      {"event", "wait", "a", "--timeout", "-1"},
      {"event", "wait", "a", "--timeout", "soon"},
      {"event", "wait", "a", "--timeout", "99999999999999999999"},
      {"event", "wait", "a", "--timeout", "1", "--timeout", "2"},
      {"event", "wait", "a", "--later"},
      {"event", "signal", "-a"},
  };
  for (const auto& args : wrong) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    auto result = folder.domainctl(args);
    EXPECT_EQ(result.exitCode, 2) << line;
    EXPECT_NE(result.err.find("usage:"), std::string::npos) << line << result.err;
  }
  // Help that was asked for goes to standard output with exit 0, while the usage of a wrong call
  // goes to standard error.
  auto help = folder.domainctl({"event", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("event wait NAME"), std::string::npos) << help.out;
}

// The event the command makes, when no process holds it yet, is the
// listeners' manual-reset one: one signal wakes every waiter and stays set.
TEST_F(DomainctlEvent, AnEventTheCommandMakesWakesEveryWaiterAndStaysSet) {
  const std::string name = freshName("made");
  // Held by pointer, so the vector can grow without moving a running LineProcess.
  std::vector<std::unique_ptr<testsupport::LineProcess>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::make_unique<testsupport::LineProcess>(std::vector<std::string>{
        folder.file(testsupport::exe("domainctl")), "event", "wait", name, "--timeout", "10"}));
    ASSERT_TRUE(waiters.back()->started());
  }
  // Opened, never created, here: the event is of the kind a waiter made.
  kdms::ScopedHandle event;
  // OpenEventA fails until one of the waiters has made the event. 2000 tries of 5 ms give them
  // about 10 seconds.
  for (int tries = 0; !event && tries < 2000; ++tries) {
    event.reset(OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str()));
    if (!event) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(event) << "no waiter made the event";
  // A waiter that is slow to start still finds the event set. With an auto-reset event one waiter
  // would use up the signal and the others would time out.
  const testsupport::ProcessResult signal = folder.domainctl({"event", "signal", name});
  EXPECT_EQ(signal.exitCode, 0) << signal.err;
  for (size_t i = 0; i < waiters.size(); ++i) {
    EXPECT_EQ(waiters[i]->readLine(), "signalled") << "waiter " << i;
    EXPECT_EQ(waiters[i]->wait(), 0) << "waiter " << i;
  }
  // Two rounds are needed: a successful wait resets an auto-reset event, so the second would fail
  // on one.
  for (int round = 0; round < 2; ++round)
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0) << "still set, round " << round;
}

// A wait leaves the event set for the next one; --timeout takes at most
// 4000000 seconds, even for an event already set.
TEST_F(DomainctlEvent, WaitLeavesTheEventSetAndBoundsItsTimeout) {
  const std::string name = freshName("kept");
  // Held here, so that the event outlives each domainctl process.
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  ASSERT_EQ(folder.domainctl({"event", "signal", name}).exitCode, 0);
  EXPECT_EQ(folder.domainctl({"event", "wait", name, "--timeout", "4000000"}).exitCode, 0);
  for (int round = 0; round < 2; ++round) {
    const testsupport::ProcessResult waited = folder.domainctl({"event", "wait", name, "--timeout", "0"});
    EXPECT_EQ(waited.exitCode, 0) << round << ": " << waited.err;
    EXPECT_EQ(waited.out, "signalled\n") << round;
  }
  const testsupport::ProcessResult tooLong = folder.domainctl({"event", "wait", name, "--timeout", "4000001"});
  EXPECT_EQ(tooLong.exitCode, 2) << tooLong.out;
  EXPECT_NE(tooLong.err.find("--timeout takes a whole number of seconds"), std::string::npos) << tooLong.err;
}

// --timeout counts whole seconds: a wait for an event no one sets lasts at
// least that long.
TEST_F(DomainctlEvent, WaitTimesOutNoSoonerThanItsSeconds) {
  const auto start = std::chrono::steady_clock::now();
  const testsupport::ProcessResult result = folder.domainctl({"event", "wait", freshName("late"), "--timeout", "1"});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.exitCode, 1) << result.err;
  // The 50 ms below the full second allow for coarse timers. There is no upper bound, as the span
  // also holds the start of the process.
  EXPECT_GE(waited, std::chrono::milliseconds(950));
}

TEST_F(DomainctlEvent, AnUnusableNameIsAClearFailure) {
  // 400 characters are more than the MAX_PATH (260) that Windows allows for an event's name.
  auto result = folder.domainctl({"event", "signal", std::string(400, 'n')});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot open event"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace e2e
