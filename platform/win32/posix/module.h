// Loading shared libraries and naming loaded modules. A module handle is
// the handle dlopen gives.
#pragma once

#include "platform/win32/posix/types.h"

struct HINSTANCE__;
typedef HINSTANCE__* HMODULE;

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

extern "C" {

// Loads a shared library by the path given, whatever its extension.
// Null on failure: ERROR_BAD_EXE_FORMAT for a file that is no library,
// ERROR_MOD_NOT_FOUND otherwise. Unlike Windows, a bare file
// name is searched for the way dlopen searches, not in the program's
// folder first.
HMODULE WINAPI LoadLibraryW(LPCWSTR path);

// Exports by name only: an ordinal (a "name" below 0x10000) fails with
// ERROR_PROC_NOT_FOUND, since shared objects have none.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);

// With FROM_ADDRESS, `name` is an address inside the module sought.
BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);

// Path of a loaded module (null: the process's executable), in Windows form.
// Truncates to size - 1 units plus NUL and fails with
// ERROR_INSUFFICIENT_BUFFER when the buffer is too small.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR out, DWORD size);

}  // extern "C"
