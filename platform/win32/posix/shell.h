// The user's folders, environment-variable expansion and the system folder.
#pragma once

#include "platform/win32/posix/types.h"

struct HWND__;
typedef HWND__* HWND;

#define CSIDL_APPDATA 0x001a
#define CSIDL_FLAG_CREATE 0x8000

extern "C" {

// Only CSIDL_APPDATA is known (others fail with ERROR_INVALID_PARAMETER):
// the user's configuration folder. For the process's own user it is
// $XDG_CONFIG_HOME when that is an absolute path, else "$HOME/.config"
// ($HOME, else the home of the user's account). For a user the thread
// impersonates it is ".config" below that user's home in the account
// database (their environment is not known). `path` takes MAX_PATH units;
// a longer folder fails with ERROR_INSUFFICIENT_BUFFER. As on Windows, the
// folder is answered whether it exists or not; with `create` (or
// CSIDL_FLAG_CREATE) missing folders are made (mode 0700). `owner` is
// ignored.
BOOL WINAPI SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

// Replaces each %NAME% by the variable's value; a name that is not set,
// and a "%" without a closing one, stay as written. Names match exactly
// first and then without regard to ASCII case, since Windows' variables
// ignore case and POSIX's do not. Returns the units of the result with its
// NUL; when that exceeds `size` nothing is written. 0 on failure.
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);

// The folder of the layer's system modules ("version.dll", "kernel32.dll":
// shared objects under those names, exporting the functions callers look
// up by name), fixed when the layer is built, as Windows' system folder is
// fixed per machine. Returns the length without NUL; when `size` is too
// small, the size needed with NUL and nothing written.
UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size);

// Fails with ERROR_CALL_NOT_IMPLEMENTED: there is no second system of
// another word size, as on 32-bit Windows.
UINT WINAPI GetSystemWow64DirectoryW(LPWSTR buffer, UINT size);

}  // extern "C"
