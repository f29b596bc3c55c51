// UTF-8 <-> UTF-16 conversion for the UTF-8 code page.
#pragma once

#include "platform/win32/posix/types.h"

#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u

extern "C" {

// A negative length (not only -1, as on Windows) means NUL-terminated (the
// terminator is converted and counted); an output size of 0 asks for the needed size. Invalid input is
// replaced by U+FFFD unless MB_ERR_INVALID_CHARS is given, which fails with
// ERROR_NO_UNICODE_TRANSLATION. Unpaired surrogates become U+FFFD.
// Returns the units written (or needed), 0 on failure. As on Windows, the
// only flag WideCharToMultiByte takes for CP_UTF8 is WC_ERR_INVALID_CHARS.
// Only CP_UTF8 is known; any other code page fails with
// ERROR_INVALID_PARAMETER.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textBytes,
                               LPWSTR out, int outUnits);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int textUnits,
                               LPSTR out, int outBytes, LPCSTR defaultChar,
                               LPBOOL usedDefaultChar);

}  // extern "C"
