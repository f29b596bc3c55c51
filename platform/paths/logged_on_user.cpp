#include "platform/paths/logged_on_user.h"

#include <mutex>
#include <vector>

#include "platform/handles/reg_key.h"
#include "platform/win32/session_processes.h"

namespace kdms {
namespace {

constexpr DWORD kNoSession = 0xFFFFFFFFu;

// The token's user information (TOKEN_USER with its SID) in `buffer`, or
// null when it cannot be read or its SID is not valid.
const TOKEN_USER* tokenUser(HANDLE token, std::vector<BYTE>& buffer) {
  DWORD size = 0;
  if (GetTokenInformation(token, TokenUser, nullptr, 0, &size) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
    return nullptr;
  // Storage from new is aligned for the structure the system writes.
  buffer.assign(size, 0);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return nullptr;
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  return IsValidSid(user->User.Sid) ? user : nullptr;
}

// False also when either user cannot be told.
bool sameUser(HANDLE first, HANDLE second) {
  std::vector<BYTE> firstBuffer, secondBuffer;
  const TOKEN_USER* firstUser = tokenUser(first, firstBuffer);
  const TOKEN_USER* secondUser = tokenUser(second, secondBuffer);
  return firstUser && secondUser && EqualSid(firstUser->User.Sid, secondUser->User.Sid);
}

}  // namespace

ScopedHandle explorerTokenOfSession() {
  DWORD session = kNoSession;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session) || session == kNoSession)
    return ScopedHandle();
  // The session's own processes first: elsewhere than on Windows that reads
  // no file of the processes outside it.
  for (DWORD id : win32seam::sessionProcessesNamed(session, "explorer.exe")) {
    ScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, id));
    if (!process) continue;
    HANDLE token = nullptr;
    const DWORD access = TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY;
    if (OpenProcessToken(process.get(), access, &token)) return ScopedHandle(token);
  }
  return ScopedHandle();
}

namespace {
// The innermost snapshot scope of the thread; scopes are locals, so they
// end in the reverse order of their start.
thread_local SignedInUserSnapshot* currentSnapshot = nullptr;
}  // namespace

SignedInUserSnapshot::SignedInUserSnapshot() : outer_(currentSnapshot) {
  if (outer_ == nullptr) currentSnapshot = this;
}

SignedInUserSnapshot::~SignedInUserSnapshot() {
  if (currentSnapshot == this) currentSnapshot = nullptr;
}

HANDLE SignedInUserSnapshot::explorerToken(ScopedHandle& own) {
  SignedInUserSnapshot* scope = currentSnapshot;
  if (scope == nullptr) {
    own = explorerTokenOfSession();
    return own.get();
  }
  if (!scope->taken_) {
    scope->token_ = explorerTokenOfSession();
    scope->taken_ = true;
  }
  return scope->token_.get();
}

LoggedOnUserImpersonation::LoggedOnUserImpersonation() {
  HANDLE threadToken = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &threadToken)) {
    ScopedHandle alreadyImpersonating(threadToken);
    return;
  }
  if (GetLastError() != ERROR_NO_TOKEN) return;
  ScopedHandle ownLook;
  const HANDLE explorer = SignedInUserSnapshot::explorerToken(ownLook);
  if (explorer == nullptr) return;
  HANDLE ownToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &ownToken)) return;
  ScopedHandle own(ownToken);
  if (sameUser(explorer, own.get())) return;
  // A failure leaves the thread as it was, which is all a lookup can do.
  (void)impersonation_.begin(explorer);
}

HKEY loggedOnUserHive() {
  // Kept for the process and never closed: callers on any thread may be
  // reading through it while the process ends.
  static std::mutex* lock = new std::mutex;
  static HKEY hive = nullptr;
  std::lock_guard<std::mutex> guard(*lock);
  if (hive != nullptr) return hive;
  LoggedOnUserImpersonation asLoggedOnUser;
  RegKey opened;
  if (opened.openCurrentUser(KEY_READ) == ERROR_SUCCESS) hive = opened.release();
  return hive;
}

}  // namespace kdms
