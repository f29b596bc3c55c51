// Move-only owners of kernel object handles: they close them when they go.
#pragma once

#include "platform/handles/scoped_generic.h"
#include "platform/win32/win32.h"

namespace kdms {

// Kernel objects share one handle model and one CloseHandle; null and
// INVALID_HANDLE_VALUE both mean "none".
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle invalid() { return nullptr; }
  static bool isValid(Handle handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  }
  static void close(Handle handle) { CloseHandle(handle); }
};

using ScopedHandle = ScopedGeneric<KernelHandleTraits>;
// The same owner, named for what it holds where that helps a reader.
using ScopedEvent = ScopedHandle;
using ScopedMutex = ScopedHandle;
using ScopedToken = ScopedHandle;
using ScopedProcess = ScopedHandle;

}  // namespace kdms
