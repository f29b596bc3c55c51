// The base types, calling-convention markers and constants that every area
// of the layer shares, spelled as <windows.h> spells them.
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
// Windows' WCHAR is wchar_t, 16 bits there; here wchar_t is 32 bits, so the
// UTF-16 unit is char16_t. Code above the seam spells wide literals WIDE().
typedef char16_t WCHAR;
typedef const CHAR* LPCSTR;
typedef CHAR* LPSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef BOOL* LPBOOL;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef void* LPVOID;
typedef void* PVOID;
typedef void* HANDLE;
typedef size_t SIZE_T;
typedef intptr_t (*FARPROC)();
