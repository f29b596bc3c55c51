// A registry pass: the reads of one thread in it check and read each hive
// file once, and answer from what that read found, as one read
// transaction would; a write of another process is seen after the pass, a
// write of the thread's own at once.
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/registry/registry_pass.h"
#include "platform/registry/registry_settings.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "tests/platform/other_user_posix.h"
#include "tests/platform/registry_values.h"
#include "tests/support/registry_sandbox.h"

namespace {

using registrytest::query;
using registrytest::setText;
using registrytest::textBytes;

const WString kManagerKey = WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr");

// Atomic because the replaced open can run on more than one thread: the test's own and the one it
// starts to read outside the pass.
std::atomic<int> hiveOpens{0};

// Stands in for open in the system call table: it counts, then forwards the same arguments, so the
// reads still reach real files. The match is anywhere in the path, so a file such as
// "x.db-journal" would count as well.
int countingOpen(const char* path, int flags, mode_t mode) {
  if (std::string(path).find(".db") != std::string::npos) ++hiveOpens;
  return win32posix::originalSystemCall("open", &countingOpen)(path, flags, mode);
}

// The other process's write, as domainctl makes it.
void writeElsewhere(const std::string& text) {
  // Run as the same user, so HKCU is the hive this test reads. The write must succeed while a pass
  // is open, so a pass may not hold off writers.
  ASSERT_EQ(registrytest::domainctlAs(geteuid(), {"reg", "set", "HKCU",
                                                  "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr",
                                                  "UsingUserId", text}),
            0);
}

TEST(RegistryPass, EachHiveIsCheckedOnceAndReadAsItWasAtTheFirstRead) {
  testsupport::RegistrySandbox sandbox;
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kManagerKey, WIDE("UsingUserId"), WIDE("before")),
            ERROR_SUCCESS);
  // First read only after the other process has written, so it shows that a value not yet asked
  // for also comes without a second open.
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kManagerKey, WIDE("Other"), WIDE("x")), ERROR_SUCCESS);
  {
    // Declared before the pass, so it is destroyed after it and the count covers the pass to its
    // end.
    win32posix::ScopedSystemCall counting("open", countingOpen);
    ASSERT_TRUE(counting.ok());
    hiveOpens = 0;
    kdms::RegistryPass pass;
    EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "before");
    writeElsewhere("during");
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "before") << "read " << i;
      EXPECT_EQ(kdms::readDomainMgrValue("Other", ""), "x");
    }
    // The machine's hive, missing, is looked for once too.
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, kManagerKey, WIDE("v")).status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, kManagerKey, WIDE("v")).status, ERROR_FILE_NOT_FOUND);
    // One open for the user's hive over 21 reads and one for the missing machine hive over two.
    // Checked before the thread below starts, since its read opens the hive again.
    EXPECT_EQ(hiveOpens.load(), 2) << "each hive file is opened once in a pass";
    std::string elsewhere;
    std::thread([&] { elsewhere = kdms::readDomainMgrValue("UsingUserId", ""); }).join();
    EXPECT_EQ(elsewhere, "during") << "another thread is in no pass";
  }
  EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "during")
      << "the write made during the pass is read after it";
  // The count already stands at 2 or more from the pass and the thread; left there, it could
  // satisfy the check below without three fresh opens.
  hiveOpens = 0;
  {
    win32posix::ScopedSystemCall counting("open", countingOpen);
    for (int i = 0; i < 3; ++i) kdms::readDomainMgrValue("UsingUserId", "");
    // A lower bound, since one read outside a pass may open more than one matching file.
    EXPECT_GE(hiveOpens.load(), 3) << "outside a pass each read checks the hive file";
  }
}

TEST(RegistryPass, TheThreadsOwnWriteIsReadAtOnceAndPassesNest) {
  testsupport::RegistrySandbox sandbox;
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kManagerKey, WIDE("UsingUserId"), WIDE("1")),
            ERROR_SUCCESS);
  kdms::RegistryPass outer;
  EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "1");
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kManagerKey, WIDE("UsingUserId"), WIDE("2")),
            ERROR_SUCCESS);
  EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "2");
  {
    kdms::RegistryPass inner;
    EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "2");
  }
  // Had the end of the inner pass closed the outer one too, the next read would give "3".
  writeElsewhere("3");
  EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "2")
      << "the outer pass is still open after the inner one ends";
}

}  // namespace
