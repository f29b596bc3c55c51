// How the POSIX layer stands for tokens: a user's SID, and a process handle
// bound to the process it was opened on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/platform/built_files.h"
#include "tests/support/process_as_user.h"

namespace {

using kdms::ScopedHandle;

TEST(UserSid, IsTheUnixUsersFormWithTheUid) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  ScopedHandle owned(token);
  DWORD size = 0;
  // With no buffer this call only reports the size needed, which the vector then takes.
  GetTokenInformation(owned.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  ASSERT_TRUE(GetTokenInformation(owned.get(), TokenUser, buffer.data(), size, &size));
  // The SID lies inside the buffer, so the pointer is good only while the vector lives and keeps
  // its storage.
  const auto* sid = static_cast<const SID*>(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  // S-1-22-1-<uid>
  EXPECT_EQ(sid->Revision, 1);
  // Fatal on a mismatch, because both sub-authorities are read below.
  ASSERT_EQ(sid->SubAuthorityCount, 2);
  // The authority is six bytes with the most significant first, so 22 sits in the last one.
  const BYTE authority[6] = {0, 0, 0, 0, 0, 22};
  EXPECT_TRUE(std::equal(authority, authority + 6, sid->IdentifierAuthority.Value));
  const DWORD* sub = sid->SubAuthority;
  EXPECT_EQ(sub[0], 1u);
  EXPECT_EQ(sub[1], static_cast<DWORD>(geteuid()));
  // Eight fixed bytes (revision, count and six of authority) plus two sub-authorities of four
  // bytes each give 16.
  EXPECT_EQ(GetLengthSid(const_cast<SID*>(sid)), 16u);
}

TEST(ProcessHandle, StaysBoundToItsProcessAfterItEnds) {
  ASSERT_FALSE(platformtest::kIdleProbe.empty());
  // Held by pointer so that the child can be ended in the middle of the test while the process
  // handle stays open.
  auto child = std::make_unique<testsupport::ProcessAsUser>(
      std::vector<std::string>{platformtest::kIdleProbe});
  ASSERT_TRUE(child->running()) << child->error();
  ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child->id())));
  ASSERT_TRUE(process);
  {
    // The same call succeeds while the child runs, so the refusal further down comes from its end
    // and not from missing rights.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(process.get(), TOKEN_QUERY, &token));
    const kdms::ScopedToken whileRunning(token);
  }
  child.reset();  // killed and reaped: its id may now name another process
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenProcessToken(process.get(), TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Owns whatever the call left behind, so a token handed out against expectation is still closed.
  const kdms::ScopedToken afterEnd(token);
}

TEST(ProcessHandle, NeedsAQueryRightForTheToken) {
  // The test opens its own process, so the user is not in question: the handle opens, and the
  // refusal comes from the access it was opened with.
  ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId()));
  ASSERT_TRUE(process);
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenProcessToken(process.get(), TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
