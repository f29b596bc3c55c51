/*
 * Holds each thread's last error, which is ERROR_SUCCESS until one is set.
 */
#include "platform/win32/posix/error.h"

namespace {
thread_local DWORD g_last_error = ERROR_SUCCESS;
}  // namespace

extern "C" {

DWORD WINAPI GetLastError() { return g_last_error; }

void WINAPI SetLastError(DWORD error) { g_last_error = error; }

}  // extern "C"
