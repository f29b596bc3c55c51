// Owner of the calling thread's impersonation: reverts it when it goes.
#pragma once

#include "platform/win32/win32.h"

namespace kdms {

// Lives on one thread: impersonation belongs to the thread that began it,
// so the owner is neither copied nor moved.
class ScopedImpersonation {
 public:
  ScopedImpersonation() = default;
  ~ScopedImpersonation() { end(); }
  ScopedImpersonation(const ScopedImpersonation&) = delete;
  ScopedImpersonation& operator=(const ScopedImpersonation&) = delete;

  // Makes the calling thread act as the user of `token`
  // (ImpersonateLoggedOnUser); false, with nothing to revert, on failure.
  // The token may be closed afterwards.
  [[nodiscard]] bool begin(HANDLE token) {
    end();
    active_ = ImpersonateLoggedOnUser(token) != FALSE;
    return active_;
  }

  // True while this owner holds an impersonation it will revert.
  bool active() const { return active_; }

  // Reverts (RevertToSelf) when this owner began an impersonation.
  void end() {
    if (active_) RevertToSelf();
    active_ = false;
  }

 private:
  bool active_ = false;
};

}  // namespace kdms
