// Files by path: existence and C runtime streams opened by a wide name.
#pragma once

#include <cstdio>

#include "platform/win32/posix/types.h"

// Sharing modes of _wfsopen, as <share.h> names them.
#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

// Reading a file through a handle.
#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u

typedef int64_t LONGLONG;
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
struct _OVERLAPPED;
typedef struct _OVERLAPPED* LPOVERLAPPED;
struct _SECURITY_ATTRIBUTES;

extern "C" {

// Opens an existing file for reading: GENERIC_READ with OPEN_EXISTING,
// nothing else (other access or dispositions fail with
// ERROR_INVALID_PARAMETER); security, flags and template are ignored.
// POSIX files take no sharing mode: every file behaves as fully shared.
// Opening never waits, as on Windows: a FIFO without a writer opens at
// once, and reading it never blocks. A folder is refused with
// ERROR_ACCESS_DENIED, as Windows refuses one without
// FILE_FLAG_BACKUP_SEMANTICS. INVALID_HANDLE_VALUE on failure, with
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED. The
// handle is closed with CloseHandle.
HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode,
                          _SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                          HANDLE templateFile);

// FILE_TYPE_DISK for a regular file, FILE_TYPE_CHAR for a character
// device (/dev/zero, a terminal), FILE_TYPE_PIPE for a FIFO or a socket,
// FILE_TYPE_UNKNOWN for anything else (block devices included) and for a
// handle that is not a file's, with ERROR_INVALID_HANDLE.
DWORD WINAPI GetFileType(HANDLE file);

// The file's size in bytes now. Fails with ERROR_INVALID_HANDLE for a
// handle that is not a file's.
BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);

// Reads up to `toRead` bytes at the file's position; `*read` 0 at the end
// of the file. Only synchronous reads (`overlapped` null). A FIFO with a
// writer but no data fails with ERROR_NO_DATA instead of waiting (Windows
// waits there); a signal never cuts a read short.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                     LPOVERLAPPED overlapped);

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
