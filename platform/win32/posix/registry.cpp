#include "platform/win32/posix/registry.h"

#include "platform/win32/posix/error.h"

// Placeholder until the store lands: every key reads as absent.
extern "C" {

LSTATUS WINAPI RegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY result) {
  if (result != nullptr) *result = nullptr;
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

LSTATUS WINAPI RegQueryValueExW(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

LSTATUS WINAPI RegCloseKey(HKEY) { return static_cast<LSTATUS>(ERROR_SUCCESS); }

LSTATUS WINAPI RegOpenCurrentUser(REGSAM, PHKEY result) {
  if (result != nullptr) *result = nullptr;
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

LSTATUS WINAPI RegEnumValueW(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
  return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
}

LSTATUS WINAPI RegEnumKeyExW(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPWSTR, LPDWORD,
                             _FILETIME*) {
  return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
}

}  // extern "C"
