// Owner of the calling thread's impersonation: reverts it when it goes.
#pragma once

#include "platform/handles/scoped_generic.h"
#include "platform/win32/win32.h"

namespace kdms {

// What is held is "this thread impersonates"; closing reverts it.
struct ImpersonationTraits {
  using Handle = bool;
  static Handle invalid() { return false; }
  static bool isValid(Handle active) { return active; }
  static void close(Handle) { RevertToSelf(); }
};

// Lives on one thread: impersonation belongs to the thread that began it,
// so the owner is neither copied nor moved.
class ScopedImpersonation {
 public:
  ScopedImpersonation() = default;
  ScopedImpersonation(const ScopedImpersonation&) = delete;
  ScopedImpersonation& operator=(const ScopedImpersonation&) = delete;

  // Makes the calling thread act as the user of `token`
  // (ImpersonateLoggedOnUser); false, with nothing to revert, on failure.
  // The token may be closed afterwards.
  [[nodiscard]] bool begin(HANDLE token) {
    end();
    reverter_.reset(ImpersonateLoggedOnUser(token) != FALSE);
    return active();
  }

  // True while this owner holds an impersonation it will revert.
  bool active() const { return reverter_.isValid(); }

  // Reverts (RevertToSelf) when this owner began an impersonation.
  void end() { reverter_.reset(); }

 private:
  ScopedGeneric<ImpersonationTraits> reverter_;
};

}  // namespace kdms
