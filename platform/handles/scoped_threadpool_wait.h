// Move-only owner of a thread-pool wait: closes it when it goes. Closing
// does not wait for a running callback; whoever owns the callback's context
// must first disarm the wait and wait for its callbacks.
#pragma once

#include "platform/handles/scoped_generic.h"
#include "platform/win32/win32.h"

namespace kdms {

struct ThreadpoolWaitTraits {
  using Handle = PTP_WAIT;
  static Handle invalid() { return nullptr; }
  static bool isValid(Handle wait) { return wait != nullptr; }
  static void close(Handle wait) { CloseThreadpoolWait(wait); }
};

using ScopedThreadpoolWait = ScopedGeneric<ThreadpoolWaitTraits>;

}  // namespace kdms
