// Tokens, SIDs and the calling thread's impersonation, through the
// Windows-shaped calls.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_impersonation.h"
#include "platform/win32/win32.h"

namespace {

using kdms::ScopedHandle;

// The check is non-fatal because ASSERT_TRUE needs a function returning void. After a failure the
// caller still gets an owner, so tests that depend on the token check it themselves.
ScopedHandle processToken(DWORD access) {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token)) << GetLastError();
  return ScopedHandle(token);
}

// The token's TOKEN_USER and SID; empty when it cannot be read.
std::vector<BYTE> userOf(HANDLE token) {
  DWORD size = 0;
  // The sizing call is meant to fail with ERROR_INSUFFICIENT_BUFFER. Success or another error
  // means the size can't be relied on, so the result is empty.
  if (GetTokenInformation(token, TokenUser, nullptr, 0, &size) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

// The pointer leads into the vector's own storage: the vector must not be empty, and must outlive
// the SID without being resized.
PSID sidOf(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// Whether the calling thread has a token, and its error when not.
bool threadHasToken(DWORD* error = nullptr) {
  HANDLE token = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) {
    // Closes the token on return, so asking leaves no handle open.
    const kdms::ScopedToken owned(token);
    return true;
  }
  if (error) *error = GetLastError();
  return false;
}

TEST(Tokens, AThreadHasNoTokenUntilItImpersonates) {
  DWORD error = 0;
  EXPECT_FALSE(threadHasToken(&error));
  EXPECT_EQ(error, ERROR_NO_TOKEN);
}

TEST(Tokens, ImpersonationGivesTheThreadATokenOfThatUserUntilReverted) {
  // Impersonating with a process token makes a duplicate of it, hence TOKEN_DUPLICATE; TOKEN_QUERY
  // is for reading its user below.
  ScopedHandle own = processToken(TOKEN_QUERY | TOKEN_DUPLICATE);
  ASSERT_TRUE(own);
  ASSERT_TRUE(ImpersonateLoggedOnUser(own.get())) << GetLastError();
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) << GetLastError();
  ScopedHandle threadToken(token);
  std::vector<BYTE> processUser = userOf(own.get());
  std::vector<BYTE> threadUser = userOf(threadToken.get());
  ASSERT_FALSE(processUser.empty());
  ASSERT_FALSE(threadUser.empty());
  EXPECT_TRUE(EqualSid(sidOf(processUser), sidOf(threadUser)));

  // Starts as true so that the check fails if the other thread never stores its answer. The join
  // comes before the read, which keeps the two threads from racing.
  bool otherThreadHasToken = true;
  std::thread other([&] { otherThreadHasToken = threadHasToken(); });
  other.join();
  EXPECT_FALSE(otherThreadHasToken) << "impersonation belongs to one thread";

  EXPECT_TRUE(RevertToSelf());
  DWORD error = 0;
  EXPECT_FALSE(threadHasToken(&error));
  EXPECT_EQ(error, ERROR_NO_TOKEN);
}

TEST(Tokens, TheOwnerRevertsOnlyWhatItBegan) {
  ScopedHandle own = processToken(TOKEN_QUERY | TOKEN_DUPLICATE);
  {
    kdms::ScopedImpersonation impersonation;
    EXPECT_FALSE(impersonation.active());
    // The begin is undone by the destructor at the end of this block; nothing here calls
    // RevertToSelf.
    ASSERT_TRUE(impersonation.begin(own.get()));
    EXPECT_TRUE(threadHasToken());
  }
  EXPECT_FALSE(threadHasToken());
  {
    kdms::ScopedImpersonation failed;
    // A null token makes the begin fail, which must leave the owner inactive and the thread as it
    // was, both before and after the destructor.
    EXPECT_FALSE(failed.begin(nullptr));
    EXPECT_FALSE(failed.active());
  }
  EXPECT_FALSE(threadHasToken());
}

TEST(Tokens, ImpersonationNeedsTheRightsToDuplicate) {
  ScopedHandle queryOnly = processToken(TOKEN_QUERY);
  EXPECT_FALSE(ImpersonateLoggedOnUser(queryOnly.get()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A refused impersonation must not leave the thread with a token.
  EXPECT_FALSE(threadHasToken());
}

TEST(Tokens, TheUserNeedsABufferLargeEnoughAndTheQueryRight) {
  ScopedHandle own = processToken(TOKEN_QUERY);
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(own.get(), TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The SID follows the structure in the same buffer, so the size must exceed the structure alone.
  EXPECT_GT(needed, sizeof(TOKEN_USER));
  // One byte short is the tightest case that must be refused, and the call must again report the
  // full size, not the size offered.
  std::vector<BYTE> small(needed - 1);
  DWORD size = 0;
  EXPECT_FALSE(GetTokenInformation(own.get(), TokenUser, small.data(), needed - 1, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, needed);

  // The buffer is large enough this time, so only the missing query right can cause the refusal.
  ScopedHandle noQuery = processToken(TOKEN_DUPLICATE);
  std::vector<BYTE> buffer(needed);
  EXPECT_FALSE(GetTokenInformation(noQuery.get(), TokenUser, buffer.data(), needed, &size));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Sids, TwoTokensOfOneUserHaveEqualValidSids) {
  // Two handles with different access fill two separate buffers, so equality has to come from the
  // SIDs' contents and not from their addresses.
  ScopedHandle first = processToken(TOKEN_QUERY);
  ScopedHandle second = processToken(TOKEN_READ);
  std::vector<BYTE> firstUser = userOf(first.get());
  std::vector<BYTE> secondUser = userOf(second.get());
  ASSERT_FALSE(firstUser.empty());
  ASSERT_FALSE(secondUser.empty());
  EXPECT_TRUE(IsValidSid(sidOf(firstUser)));
  EXPECT_TRUE(EqualSid(sidOf(firstUser), sidOf(secondUser)));
  // A SID differing in its last sub-authority is another user.
  std::vector<BYTE> copy(GetLengthSid(sidOf(firstUser)));
  // A SID is one flat block without inner pointers, so copying its GetLengthSid bytes gives a
  // complete second SID.
  std::copy(static_cast<BYTE*>(sidOf(firstUser)),
            static_cast<BYTE*>(sidOf(firstUser)) + copy.size(), copy.begin());
  // Flips one bit in the high byte of the last sub-authority: 1000, stored as e8 03 00 00, becomes
  // e8 03 00 01. Revision and count stay the same, so the copy is still well formed and differs
  // only in whom it names.
  copy.back() ^= 0x01;
  EXPECT_FALSE(EqualSid(sidOf(firstUser), copy.data()));
  // All zero bytes give revision 0, where a valid SID has 1. EqualSid must then refuse even a SID
  // compared with itself.
  BYTE invalid[sizeof(SID)] = {};
  EXPECT_FALSE(IsValidSid(invalid));
  EXPECT_FALSE(EqualSid(invalid, invalid));
}

}  // namespace
