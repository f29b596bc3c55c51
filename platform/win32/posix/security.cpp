/*
 * Represents a user as a token object holding a uid, the rights it was opened with and whether it
 * came from a process or a thread. A token is opened from a process or from the impersonating
 * thread, then either described as a SID by GetTokenInformation or handed to
 * ImpersonateLoggedOnUser, which sets the thread's user. OpenThreadToken reads that same
 * per-thread user, so it succeeds only between impersonation and RevertToSelf. The SID functions
 * work on the bytes alone and need no token.
 */
#include "platform/win32/posix/security.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/identity.h"
#include "platform/win32/posix/internal/kernel_object.h"
#include "platform/win32/posix/internal/process_object.h"
#include "platform/win32/posix/toolhelp.h"

namespace win32posix {
namespace {

const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// A user, and the rights the token was opened with.
class TokenObject : public KernelObject {
 public:
  TokenObject(uid_t user, DWORD access, bool primary)
      : user_(user), access_(access), primary_(primary) {}
  uid_t user() const { return user_; }
  bool allows(DWORD rights) const { return (access_ & rights) == rights; }
  bool primary() const { return primary_; }

 private:
  uid_t user_;
  DWORD access_;
  bool primary_;
};

// "S-1-22-1-<uid>": authority 22, the Unix users' domain 1, then the uid.
constexpr BYTE kUnixAuthority = 22;
constexpr DWORD kUnixUsers = 1;
constexpr BYTE kUserSubAuthorities = 2;

// The SID struct declares one sub-authority but is used with a variable number, so its sizeof does
// not give the length. The fixed part is 8 bytes, and a user's SID with two sub-authorities takes
// 8 + 4 * 2 = 16.
DWORD sidLength(BYTE subAuthorities) {
  return static_cast<DWORD>(offsetof(SID, SubAuthority) + sizeof(DWORD) * subAuthorities);
}

// The rights asked for are recorded as they are and tested only when the token is used.
BOOL giveToken(PHANDLE token, uid_t user, DWORD access, bool primary) {
  if (token == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = (new TokenObject(user, access, primary))->handle();
  return TRUE;
}

}  // namespace
}  // namespace win32posix

extern "C" {

HANDLE WINAPI GetCurrentThread() { return win32posix::kCurrentThread; }

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  if (process == GetCurrentProcess()) return win32posix::giveToken(token, geteuid(), access, true);
  auto* object = win32posix::handleAs<win32posix::ProcessObject>(process);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  uid_t user = 0;
  // The user is looked up only once the query right is confirmed; failing either test gives the
  // same error.
  if ((object->access() & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION)) == 0 ||
      !object->effectiveUser(&user)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return win32posix::giveToken(token, user, access, true);
}

BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD access, BOOL /*openAsSelf*/, PHANDLE token) {
  if (thread != win32posix::kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  uid_t user = 0;
  if (!win32posix::threadUser(&user)) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  return win32posix::giveToken(token, user, access, false);
}

BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                                LPVOID information, DWORD length, PDWORD returnLength) {
  auto* object = win32posix::handleAs<win32posix::TokenObject>(token);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (informationClass != TokenUser || returnLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!object->allows(TOKEN_QUERY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // With 8-byte pointers TOKEN_USER takes 16 bytes and the SID another 16, so 32 are needed. The
  // size is reported before the buffer is judged, so a first call with a null buffer learns it.
  const DWORD needed =
      static_cast<DWORD>(sizeof(TOKEN_USER)) + win32posix::sidLength(win32posix::kUserSubAuthorities);
  *returnLength = needed;
  if (information == nullptr || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* bytes = static_cast<BYTE*>(information);
  // Also clears the five leading authority bytes: the authority is a big-endian 48-bit number, so
  // 22 goes into the last byte alone.
  std::memset(bytes, 0, needed);
  auto* sid = reinterpret_cast<SID*>(bytes + sizeof(TOKEN_USER));
  sid->Revision = SID_REVISION;
  sid->SubAuthorityCount = win32posix::kUserSubAuthorities;
  sid->IdentifierAuthority.Value[5] = win32posix::kUnixAuthority;
  DWORD* sub = sid->SubAuthority;
  sub[0] = win32posix::kUnixUsers;
  sub[1] = static_cast<DWORD>(object->user());
  auto* user = static_cast<TOKEN_USER*>(information);
  // Points into the caller's own buffer, so the SID lives as long as that buffer, and a byte copy
  // of it would still point at the original.
  user->User.Sid = sid;
  user->User.Attributes = 0;
  return TRUE;
}

BOOL WINAPI IsValidSid(PSID sid) {
  const auto* value = static_cast<const SID*>(sid);
  return value != nullptr && value->Revision == SID_REVISION &&
                 value->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES
             ? TRUE
             : FALSE;
}

DWORD WINAPI GetLengthSid(PSID sid) {
  if (!IsValidSid(sid)) return 0;
  return win32posix::sidLength(static_cast<const SID*>(sid)->SubAuthorityCount);
}

BOOL WINAPI EqualSid(PSID first, PSID second) {
  if (!IsValidSid(first) || !IsValidSid(second)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // FALSE has two meanings here: the cleared last error marks two valid but different SIDs.
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetLengthSid(first);
  // Lengths are compared first, so that memcmp stays within both SIDs.
  return length == GetLengthSid(second) && std::memcmp(first, second, length) == 0 ? TRUE : FALSE;
}

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE token) {
  auto* object = win32posix::handleAs<win32posix::TokenObject>(token);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD needed = TOKEN_QUERY | (object->primary() ? TOKEN_DUPLICATE : TOKEN_IMPERSONATE);
  if (!object->allows(needed)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  win32posix::setThreadUser(object->user());
  return TRUE;
}

BOOL WINAPI RevertToSelf() {
  win32posix::clearThreadUser();
  return TRUE;
}

}  // extern "C"
