// Moving paths across this layer: Windows form (UTF-16, "\" or "/") in,
// POSIX form (UTF-8, "/") to the system, Windows form ("\") back out.
// Internal to posix/.
#pragma once

#include <string>

#include "platform/win32/posix/types.h"

namespace win32posix {

// Empty for a null or empty path. Invalid UTF-16 is replaced.
std::string posixPath(LPCWSTR path);

// Copies `path` into `out` with "\" separators, as GetModuleFileNameW does:
// the length on success; size - 1 units plus NUL, the result `size` and
// ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD copyWindowsPath(const std::string& path, LPWSTR out, DWORD size);

}  // namespace win32posix
