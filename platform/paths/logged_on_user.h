// The user signed in to the session, as seen from a process that may run
// under another account (an installer, an elevated helper): their token,
// their identity for the length of a lookup, and their registry hive.
#pragma once

#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_impersonation.h"
#include "platform/win32/win32.h"

namespace kdms {

// The token of the first process named "explorer.exe" (ignoring case), in
// snapshot order, that runs in the calling process's session and whose
// token can be opened; none when there is no such process.
ScopedHandle explorerTokenOfSession();

// While it lives, the calling thread acts as the session's signed-in user
// when the process runs as someone else. It does nothing when the thread
// already impersonates, when there is no signed-in user's token, or when
// that user is the process's own. Reverts only what it began. Use on one
// thread, for the length of one lookup.
class LoggedOnUserImpersonation {
 public:
  LoggedOnUserImpersonation();
  ~LoggedOnUserImpersonation() = default;
  LoggedOnUserImpersonation(const LoggedOnUserImpersonation&) = delete;
  LoggedOnUserImpersonation& operator=(const LoggedOnUserImpersonation&) = delete;

  // True when this scope impersonates.
  bool impersonates() const { return impersonation_.active(); }

 private:
  ScopedImpersonation impersonation_;
};

// The signed-in user's hive, opened once (KEY_READ, inside a
// LoggedOnUserImpersonation) and kept open for the life of the process;
// null when it cannot be opened, which is tried again at the next call.
// Safe from any thread.
HKEY loggedOnUserHive();

}  // namespace kdms
