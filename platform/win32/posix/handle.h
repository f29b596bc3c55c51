// The one handle model of every kernel object the layer offers (events,
// mutexes, processes, tokens, snapshots): a HANDLE points at an object
// derived from win32posix::KernelObject, and CloseHandle releases it,
// whatever its kind.
#pragma once

#include "platform/win32/posix/types.h"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

extern "C" {

// Releases a handle of any kind. INVALID_HANDLE_VALUE is, as on Windows,
// the pseudo-handle of the current process: closing it succeeds and does
// nothing. Fails with ERROR_INVALID_HANDLE for null or a pointer that is
// not a live handle of the layer (as far as can be told without a
// process-wide table: Windows knows every handle, the layer only checks a
// mark inside the object).
BOOL WINAPI CloseHandle(HANDLE handle);

}  // extern "C"
