// A registry writer killed at each system call of a commit, in turn: every
// reader, as root and as another user, then reads the value from before
// the write or the one after it, never "not set", and the next writer
// finds nothing to trip over. The table of system calls counts the
// writer's calls and stops it at the chosen one.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/handles/reg_key.h"
#include "platform/win32/posix/internal/identity.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "tests/platform/other_user_posix.h"
#include "tests/platform/registry_values.h"
#include "tests/support/child_process_posix.h"
#include "tests/support/registry_sandbox.h"

namespace {

using registrytest::kNobody;
using registrytest::query;
using registrytest::textBytes;
using win32posix::sys::SqliteRowCallback;

const WString kKey = WIDE("Software\\Veltrano\\KilledWriter");
const std::string kKeyText = "Software\\Veltrano\\KilledWriter";

// In the writer's process only: the calls made since it was armed, and
// the one it dies at.
long callsSoFar = 0;
long killAt = 0;

void countCall() {
  if (++callsSoFar == killAt) kill(getpid(), SIGKILL);
}

#define DSVC_COUNTED_CALL(name, result, parameters, arguments) \
  result counted_##name parameters {                           \
    countCall();                                               \
    return reinterpret_cast<win32posix::sys::name##_function>( \
        win32posix::originalSystemCall(#name)) arguments;      \
  }
DSVC_POSIX_SYSTEM_CALLS(DSVC_COUNTED_CALL)
#undef DSVC_COUNTED_CALL

bool countEveryCall() {
  bool ok = true;
#define DSVC_COUNT_CALL(name, result, parameters, arguments) \
  ok = win32posix::setSystemCall(#name, counted_##name) && ok;
  DSVC_POSIX_SYSTEM_CALLS(DSVC_COUNT_CALL)
#undef DSVC_COUNT_CALL
  return ok;
}

struct Row {
  const char* what;
  bool machine;  // the machine's hive, else the writer's own
  uid_t writer;
};

HKEY rootOf(const Row& row) { return row.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

enum class Ended { kKilled, kWrote, kFailed };

// Writes "new" in a process of the row's writer that dies at its
// `at`-th call through the table once the key is open.
Ended writeKilledAt(const Row& row, long at) {
  testsupport::ChildOptions options;
  if (row.writer != geteuid()) options.userId = static_cast<long>(row.writer);
  const testsupport::Child child = testsupport::forkChild(
      [&row, at] {
        kdms::RegKey key;
        if (key.open(rootOf(row), kKey.c_str(), KEY_SET_VALUE) != ERROR_SUCCESS) return 3;
        const registrytest::Bytes data = textBytes(WIDE("new"));
        killAt = at;
        callsSoFar = 0;
        if (!countEveryCall()) return 4;
        const LSTATUS written = RegSetValueExW(key.get(), WIDE("v"), 0, REG_SZ, data.data(),
                                               static_cast<DWORD>(data.size()));
        killAt = 0;  // the write is over: no kill after it
        return written == ERROR_SUCCESS ? 0 : 1;
      },
      options);
  if (child.pid < 0) return Ended::kFailed;
  const testsupport::ChildEnd end = testsupport::waitChild(child.pid);
  if (end.signal == SIGKILL) return Ended::kKilled;
  return end.exitCode == 0 ? Ended::kWrote : Ended::kFailed;
}

// The key of the row's hive for this process (root), as the writer sees it.
kdms::RegKey openHive(const Row& row, REGSAM rights) {
  if (row.machine) {
    kdms::RegKey hive;
    EXPECT_EQ(hive.open(HKEY_LOCAL_MACHINE, nullptr, rights), ERROR_SUCCESS);
    return hive;
  }
  win32posix::setThreadUser(row.writer);
  kdms::RegKey hive;
  EXPECT_EQ(hive.openCurrentUser(rights), ERROR_SUCCESS);
  win32posix::clearThreadUser();
  return hive;
}

// What the readers see: root in this process, and a process of the other
// user through domainctl.
void expectOldOrNew(const Row& row, long at) {
  const kdms::RegKey hive = openHive(row, KEY_READ);
  const registrytest::Read read = query(hive.get(), kKey, WIDE("v"));
  EXPECT_EQ(read.status, ERROR_SUCCESS) << "root, killed at call " << at;
  EXPECT_TRUE(read.data == textBytes(WIDE("old")) || read.data == textBytes(WIDE("new")))
      << "root, killed at call " << at;
  std::string out;
  EXPECT_EQ(registrytest::domainctlAs(kNobody, {"reg", "get", row.machine ? "HKLM" : "HKCU",
                                                kKeyText, "v"},
                                      &out),
            0)
      << "another user, killed at call " << at;
  EXPECT_TRUE(out == "old\n" || out == "new\n") << "another user read '" << out << "'";
}

TEST(RegistryKilledWriter, ReadersReadTheOldOrTheNewValueWhereverTheWriterDies) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  const Row rows[] = {
      {"root writes the machine's hive", true, 0},
      {"another user writes its own hive", false, kNobody},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::RegistrySandbox sandbox;
    ASSERT_EQ(chmod(sandbox.folder().c_str(), 01777), 0);
    if (!row.machine) {
      ASSERT_EQ(registrytest::domainctlAs(row.writer, {"reg", "set", "HKCU", kKeyText, "v", "old"}),
                0);
    }
    const kdms::RegKey hive = openHive(row, KEY_ALL_ACCESS);
    int kills = 0;
    bool finished = false;
    for (long at = 1; at < 500 && !finished; ++at) {
      ASSERT_EQ(registrytest::setText(hive.get(), kKey, WIDE("v"), WIDE("old")), ERROR_SUCCESS)
          << "the next writer after a kill at call " << at - 1;
      switch (writeKilledAt(row, at)) {
        case Ended::kKilled:
          ++kills;
          expectOldOrNew(row, at);
          break;
        case Ended::kWrote:
          finished = true;
          EXPECT_EQ(query(hive.get(), kKey, WIDE("v")).data, textBytes(WIDE("new")));
          break;
        case Ended::kFailed:
          FAIL() << "the writer failed without a kill, at call " << at;
      }
    }
    EXPECT_TRUE(finished) << "the write never got past its kills";
    EXPECT_GT(kills, 15) << "the writer's calls were not counted through the table";
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.folder())) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".db."), std::string::npos) << "left beside the hive: " << name;
    }
  }
}

}  // namespace
