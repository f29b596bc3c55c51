// Process snapshots, sessions and process handles, with a real second
// process to find.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "tests/platform/built_files.h"
#include "tests/support/process_as_user.h"
#include "tests/support/temp_dir.h"

namespace {

using kdms::ScopedHandle;

// Walks one snapshot from the first entry to the last and returns copies, since the same entry is
// overwritten at each step. The result is empty when no snapshot could be taken.
std::vector<PROCESSENTRY32W> listProcesses() {
  std::vector<PROCESSENTRY32W> entries;
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // ASSERT_TRUE cannot be used in a function that returns a value, so the check is followed by an
  // explicit return.
  EXPECT_TRUE(snapshot) << GetLastError();
  if (!snapshot) return entries;
  PROCESSENTRY32W entry = {};
  // Must be set before the first call, which refuses an entry with too small a size.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry))
    entries.push_back(entry);
  // The loop ends the same way at the end of the list and on a failure; only the last error tells
  // them apart.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  return entries;
}

// The pointer leads into the caller's vector and is valid only while that vector lives unchanged.
// It is null when the id is not listed.
const PROCESSENTRY32W* find(const std::vector<PROCESSENTRY32W>& entries, DWORD id) {
  for (const PROCESSENTRY32W& entry : entries) {
    if (entry.th32ProcessID == id) return &entry;
  }
  return nullptr;
}

// Returns the whole TOKEN_USER block and not just the structure, because its Sid points to data
// further on in the same buffer. Moving the vector keeps that pointer good; a copy's pointer would
// still lead into the first buffer. Empty means failure.
std::vector<BYTE> userOfProcess(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  ScopedHandle owned(token);
  DWORD size = 0;
  // This call is expected to fail and only to store the size needed, so its result is not looked
  // at. A size still 0 afterwards counts as failure.
  GetTokenInformation(owned.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(owned.get(), TokenUser, buffer.data(), size, &size))
    return {};
  return buffer;
}

class ProcessesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(platformtest::kIdleProbe.empty());
    // The copy gives the child a name of its own. With 17 characters it is longer than the 15 that
    // Linux keeps as a process's short name, so a cut-off name would not pass the comparison.
    testsupport::copyFile(platformtest::kIdleProbe, dir_.file("Waiting-Child.exe"));
    child_.reset(new testsupport::ProcessAsUser({dir_.file("Waiting-Child.exe")}));
    ASSERT_TRUE(child_->running()) << child_->error();
  }
  DWORD childId() const { return static_cast<DWORD>(child_->id()); }

  // Declared before child_, so it is destroyed after it: the folder outlasts the object for the
  // process whose program lies in it.
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ProcessAsUser> child_;
};

TEST_F(ProcessesTest, ASnapshotListsTheProcessesByTheirProgramsFileName) {
  const std::vector<PROCESSENTRY32W> entries = listProcesses();
  const PROCESSENTRY32W* child = find(entries, childId());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(kdms::wideToUtf8(child->szExeFile), "Waiting-Child.exe");
  EXPECT_EQ(child->th32ParentProcessID, GetCurrentProcessId());
  EXPECT_NE(find(entries, GetCurrentProcessId()), nullptr);
}

TEST_F(ProcessesTest, AChildStaysInItsParentsSession) {
  DWORD own = 0, child = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own)) << GetLastError();
  ASSERT_TRUE(ProcessIdToSessionId(childId(), &child)) << GetLastError();
  EXPECT_EQ(own, child);
}

TEST_F(ProcessesTest, AnOpenedProcessGivesTheTokenOfItsUser) {
  ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, childId()));
  ASSERT_TRUE(process) << GetLastError();
  std::vector<BYTE> childUser = userOfProcess(process.get());
  std::vector<BYTE> ownUser = userOfProcess(GetCurrentProcess());
  ASSERT_FALSE(childUser.empty());
  ASSERT_FALSE(ownUser.empty());
  // The two SIDs lie in separate buffers, so their contents are compared and not their addresses.
  EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(childUser.data())->User.Sid,
                       reinterpret_cast<TOKEN_USER*>(ownUser.data())->User.Sid));
}

TEST_F(ProcessesTest, AHandleTellsWhetherItsProcessStillRuns) {
  ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, childId()));
  ASSERT_TRUE(process) << GetLastError();
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code)) << GetLastError();
  EXPECT_EQ(code, STILL_ACTIVE);
  child_.reset();  // killed and reaped
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code)) << GetLastError();
  EXPECT_NE(code, STILL_ACTIVE);
  EXPECT_FALSE(GetExitCodeProcess(nullptr, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Processes, AHandleGivesTheExitCodeOfAProcessThatEnded) {
  ASSERT_FALSE(platformtest::kIdleProbe.empty());
  for (const DWORD exitCode : {3u, 200u}) {
    // Ends at once; not reaped until the owner goes.
    testsupport::ProcessAsUser child({platformtest::kIdleProbe, std::to_string(exitCode)});
    ASSERT_TRUE(child.running()) << child.error();
    ScopedHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(child.id())));
    ASSERT_TRUE(process) << GetLastError();
    DWORD code = STILL_ACTIVE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(code, exitCode);
  }
}

TEST(Processes, TheFirstEntryOfASnapshotIsGivenAgainAfterAWalk) {
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  ASSERT_TRUE(snapshot) << GetLastError();
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  ASSERT_TRUE(Process32FirstW(snapshot.get(), &entry));
  const DWORD first = entry.th32ProcessID;
  int walked = 1;
  while (Process32NextW(snapshot.get(), &entry)) ++walked;
  EXPECT_GT(walked, 1) << "this process and its parent at least";
  ASSERT_TRUE(Process32FirstW(snapshot.get(), &entry)) << GetLastError();
  EXPECT_EQ(entry.th32ProcessID, first);
  ASSERT_TRUE(Process32NextW(snapshot.get(), &entry)) << "the walk starts again";
}

TEST(Processes, UnknownProcessesAndShortEntriesAreRefused) {
  // Process ids are multiples of 4 on Windows and below 2^22 on Linux.
  const DWORD unknown = 0x7FFFFFFCu;
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, unknown), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DWORD session = 0;
  EXPECT_FALSE(ProcessIdToSessionId(unknown, &session));

  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  ASSERT_TRUE(snapshot);
  PROCESSENTRY32W entry = {};
  // One byte short of the full structure. The snapshot itself is valid, so the size is the only
  // ground for refusal.
  entry.dwSize = sizeof entry - 1;
  EXPECT_FALSE(Process32FirstW(snapshot.get(), &entry));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
