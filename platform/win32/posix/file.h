// Files by path: existence and C runtime streams opened by a wide name.
#pragma once

#include <cstdio>

#include "platform/win32/posix/types.h"

// Sharing modes of _wfsopen, as <share.h> names them.
#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

extern "C" {

// True when a file or folder exists at the path.
BOOL WINAPI PathFileExistsW(LPCWSTR path);

// Opens a C stream by a wide path with the C runtime's modes ("r", "rb",
// "rt", "w", ...). POSIX files take no sharing mode: every file behaves as
// _SH_DENYNO, so a deny mode is accepted and not enforced. Text mode ("t",
// or neither "t" nor "b") reads as Windows reads it: "\r\n" becomes "\n"
// and a Ctrl-Z (0x1A) ends the stream; writing in text mode is not
// supported and fails with EINVAL. A folder is refused with EACCES, as on
// Windows. Null on failure, with errno set.
std::FILE* _wfsopen(LPCWSTR path, LPCWSTR mode, int shareFlag);

}  // extern "C"
