#include "platform/win32/posix/registry.h"

#include "platform/win32/posix/error.h"

// Placeholder until the store lands: nothing can be written.
extern "C" {

LSTATUS WINAPI RegCreateKeyExW(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM,
                               _SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD) {
  if (result != nullptr) *result = nullptr;
  return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS WINAPI RegSetValueExW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) {
  return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS WINAPI RegDeleteValueW(HKEY, LPCWSTR) {
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

LSTATUS WINAPI RegDeleteKeyW(HKEY, LPCWSTR) { return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND); }

LSTATUS WINAPI RegDeleteKeyExW(HKEY, LPCWSTR, REGSAM, DWORD) {
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

}  // extern "C"
