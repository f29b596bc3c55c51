// The processes of one session that run a program, asked the cheap way
// (the session of each process first, its name only inside the session):
// exactly the processes, in exactly the order, that a process snapshot
// filtered by name and then by session gives, also while processes end
// or their files cannot be read.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/text/ascii_case.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "platform/win32/session_processes.h"
#include "platform/win32/win32.h"
#include "tests/platform/built_files.h"
#include "tests/support/process_as_user.h"
#include "tests/support/snapshot_walk.h"
#include "tests/support/temp_dir.h"

namespace {

using win32posix::ScopedSystemCall;

bool sameName(const WCHAR* text, const std::string& expected) {
  return kdms::equalsAsciiIgnoringCase(text, expected.c_str());
}

// The walk as it reads every process, for the name asked.
std::vector<DWORD> snapshotWalk(DWORD session, const std::string& name) {
  return testsupport::snapshotProcessesNamed(session, name.c_str());
}

DWORD ownSession() {
  DWORD session = 0;
  EXPECT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  return session;
}

// Idle programs under names of the test's own, in this session or in one
// of their own.
class SessionProcesses : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(platformtest::kIdleProbe.empty()); }

  // Starts the idle program as `name`; returns its id once it runs that
  // program (after setsid's exec, for one apart).
  DWORD start(const std::string& name, bool apart) {
    const std::string program = programs_.file(name);
    struct stat facts {};
    if (stat(program.c_str(), &facts) != 0) testsupport::copyFile(platformtest::kIdleProbe, program);
    std::vector<std::string> argv{program};
    if (apart) argv.insert(argv.begin(), "/usr/bin/setsid");
    running_.push_back(std::make_unique<testsupport::ProcessAsUser>(argv));
    EXPECT_TRUE(running_.back()->running()) << running_.back()->error();
    const DWORD id = static_cast<DWORD>(running_.back()->id());
    // setsid runs the program in its own place: wait for the name.
    if (apart) {
      for (int tries = 0; tries < 500 && !named(id, name); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_TRUE(named(id, name)) << "setsid never ran " << name;
    }
    return id;
  }

  static bool named(DWORD id, const std::string& name) {
    for (DWORD found : snapshotWalkAnySession(name))
      if (found == id) return true;
    return false;
  }

  static std::vector<DWORD> snapshotWalkAnySession(const std::string& name) {
    std::vector<DWORD> ids;
    kdms::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
      if (sameName(entry.szExeFile, name)) ids.push_back(entry.th32ProcessID);
    return ids;
  }

  testsupport::TempDir programs_;
  std::vector<std::unique_ptr<testsupport::ProcessAsUser>> running_;
};

TEST_F(SessionProcesses, AreTheSnapshotsProcessesOfTheSessionInItsOrder) {
  const std::string tag = std::to_string(getpid());
  // A short name is the kernel's command name; a long one (cut there) is
  // the executable's.
  const std::string shortName = "sw" + tag + ".exe";
  const std::string longName = "session-walk-" + tag + "-long-name.exe";
  std::vector<DWORD> ours;
  for (const std::string& name : {shortName, longName}) {
    ours.push_back(start(name, false));
    ours.push_back(start(name, false));
    start(name, true);
    start(name + ".old", false);
  }
  const DWORD session = ownSession();
  struct Case {
    std::string asked;
    std::vector<DWORD> expected;
  };
  const Case cases[] = {
      {shortName, {ours[0], ours[1]}},
      {kdms::asciiUpper(shortName), {ours[0], ours[1]}},
      {longName, {ours[2], ours[3]}},
      {"sw" + tag, {}},
  };
  for (const Case& c : cases) {
    std::vector<DWORD> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    const std::vector<DWORD> found = win32seam::sessionProcessesNamed(session, c.asked.c_str());
    EXPECT_EQ(found, expected) << c.asked;
    EXPECT_EQ(found, snapshotWalk(session, c.asked)) << c.asked;
  }
}

// Faults of the walk: the process that the replaced call is for.
std::atomic<pid_t> faulted{0};
std::atomic<int> faults{0};

pid_t getsidOfEnded(pid_t process) {
  if (process == faulted) {
    ++faults;
    errno = ESRCH;
    return -1;
  }
  return win32posix::originalSystemCall("getsid", &getsidOfEnded)(process);
}

int openatUnreadable(int folder, const char* path, int flags, mode_t mode) {
  const std::string stat = "/proc/" + std::to_string(faulted.load()) + "/stat";
  if (path == stat) {
    ++faults;
    errno = EACCES;
    return -1;
  }
  return win32posix::originalSystemCall("openat", &openatUnreadable)(folder, path, flags, mode);
}

TEST_F(SessionProcesses, LeaveOutAProcessThatEndsOrCannotBeReadAsTheSnapshotDoes) {
  const std::string name = "sf" + std::to_string(getpid()) + ".exe";
  const DWORD first = start(name, false);
  const DWORD gone = start(name, false);
  const DWORD last = start(name, false);
  const DWORD session = ownSession();
  faulted = static_cast<pid_t>(gone);
  {
    faults = 0;
    ScopedSystemCall fault("getsid", getsidOfEnded);
    ASSERT_TRUE(fault.ok());
    const std::vector<DWORD> found = win32seam::sessionProcessesNamed(session, name.c_str());
    EXPECT_EQ(found, (std::vector<DWORD>{first, last})) << "a process ended after the listing";
    EXPECT_EQ(found, snapshotWalk(session, name));
    EXPECT_GT(faults.load(), 0) << "the session was not asked through the table";
  }
  {
    faults = 0;
    ScopedSystemCall fault("openat", openatUnreadable);
    ASSERT_TRUE(fault.ok());
    const std::vector<DWORD> found = win32seam::sessionProcessesNamed(session, name.c_str());
    EXPECT_EQ(found, (std::vector<DWORD>{first, last})) << "a process whose files cannot be read";
    EXPECT_EQ(found, snapshotWalk(session, name));
    EXPECT_GT(faults.load(), 0) << "the process's file was not read through the table";
  }
  EXPECT_TRUE(win32seam::sessionProcessesNamed(session, nullptr).empty());
}

}  // namespace
