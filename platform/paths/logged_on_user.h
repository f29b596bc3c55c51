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

// One look at the session's processes for the signed-in user's token,
// shared by every lookup of that user made on the creating thread while
// this lives (a LoggedOnUserImpersonation, the opening of the user's
// hive): building the chain's sources finds the application-data folder
// and the hive through the same explorer, with one process snapshot. The
// snapshot is taken at the first such lookup, not before, and the token is
// closed with the scope. An inner scope on the same thread uses the
// outer's. Use on one thread, as a local.
class SignedInUserSnapshot {
 public:
  SignedInUserSnapshot();
  ~SignedInUserSnapshot();
  SignedInUserSnapshot(const SignedInUserSnapshot&) = delete;
  SignedInUserSnapshot& operator=(const SignedInUserSnapshot&) = delete;

  // The explorer token of this scope (explorerTokenOfSession(), taken at
  // the first call) or, when the calling thread has no scope, a token
  // taken now into `own`; null when there is none. Borrowed: valid while
  // the scope, or `own`, lives.
  static HANDLE explorerToken(ScopedHandle& own);

 private:
  SignedInUserSnapshot* outer_;
  bool taken_ = false;
  ScopedHandle token_;
};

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
