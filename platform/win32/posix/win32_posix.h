// Windows-shaped declarations implemented over POSIX. Only what the library
// uses is here; names, types, constants and results follow the Windows API
// so that the same callers build against <windows.h>.
//
// Paths: every path taken may use "\" or "/" as separator; every path
// returned uses "\". A Windows-form path "\a\b" names the POSIX path "/a/b".
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef char CHAR;
typedef char16_t WCHAR;
typedef const CHAR* LPCSTR;
typedef CHAR* LPSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef BOOL* LPBOOL;
typedef void* LPVOID;
typedef void* HANDLE;
typedef intptr_t (*FARPROC)();

struct HINSTANCE__;
typedef HINSTANCE__* HMODULE;

// Code pages and conversion flags.
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u

// Error codes (GetLastError).
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_BAD_FORMAT 11u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_CALL_NOT_IMPLEMENTED 120u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_INVALID_FLAGS 1004u
#define ERROR_NO_UNICODE_TRANSLATION 1113u

// GetModuleHandleExW flags.
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

extern "C" {

// Last error of the calling thread.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);

// UTF-8 <-> UTF-16 for CP_UTF8. A length of -1 means NUL-terminated (the
// terminator is converted and counted); an output size of 0 asks for the
// needed size. Invalid input is replaced by U+FFFD unless
// MB_ERR_INVALID_CHARS is given, which fails with
// ERROR_NO_UNICODE_TRANSLATION. Unpaired surrogates become U+FFFD.
// Returns the units written (or needed), 0 on failure. As on Windows, the
// only flag WideCharToMultiByte takes for CP_UTF8 is WC_ERR_INVALID_CHARS.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textBytes,
                               LPWSTR out, int outUnits);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int textUnits,
                               LPSTR out, int outBytes, LPCSTR defaultChar,
                               LPBOOL usedDefaultChar);

// Loads a shared library by the path given, whatever its extension.
// Null on failure, with ERROR_MOD_NOT_FOUND.
HMODULE WINAPI LoadLibraryW(LPCWSTR path);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);

// With FROM_ADDRESS, `name` is an address inside the module sought.
BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);

// Path of a loaded module (null: the process's executable), in Windows form.
// Truncates to size - 1 units plus NUL and fails with
// ERROR_INSUFFICIENT_BUFFER when the buffer is too small.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR out, DWORD size);

// True when a file or folder exists at the path.
BOOL WINAPI PathFileExistsW(LPCWSTR path);

}  // extern "C"
