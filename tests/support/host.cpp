/*
 * Each system gets its own versions of these helpers, of which one set is compiled; only the
 * folder lookup is shared, and it cuts the last part off whatever the path lookup of that set
 * returns.
 */
#include "tests/support/host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testsupport {

std::string programFolder() {
  return std::filesystem::u8path(programPath()).parent_path().u8string();
}

#ifdef _WIN32

std::string exe(const std::string& base) { return base + ".exe"; }

std::string programPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  // A full buffer means the path was cut short, so it counts as a failure just like 0.
  if (length == 0 || length >= MAX_PATH) return std::string();
  return std::filesystem::path(std::wstring(buffer, length)).u8string();
}

void setEnvironment(const std::string& name, const char* value) {
  // _putenv_s removes a variable when given an empty value, so null and "" have the same effect
  // here.
  _putenv_s(name.c_str(), value != nullptr ? value : "");
}

bool knownWineGap(const char* gap) {
  // Wine's ntdll exports its version; Windows' does not.
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (wine) std::printf("[ WINE GAP ] %s\n", gap);
  return wine;
}

#else

std::string exe(const std::string& base) { return base; }

std::string programPath() {
  std::error_code error;
  // With `error` passed, a failed lookup throws nothing and gives an empty path.
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

bool knownWineGap(const char*) { return false; }

void setEnvironment(const std::string& name, const char* value) {
  if (value != nullptr) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

#endif

}  // namespace testsupport
