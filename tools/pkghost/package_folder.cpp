/*
 * Asks the system which package the process runs in and builds that package's data folder from the
 * name. An unpackaged process and a failed call both give an empty family, which in turn gives an
 * empty folder. The folder patterns hold %NAME% references that expanded fills from the
 * environment.
 */
#include "tools/pkghost/package_folder.h"

#include <algorithm>
#include <vector>

#include "platform/paths/system_modules.h"

namespace pkghost {
namespace {

typedef LONG(WINAPI* PackageFamilyNameFunction)(UINT32* length, PWSTR name);

#ifndef _WIN32
bool endsWith(const WString& text, const WString& end) {
  // The text must be longer than the ending, so a bare "_flatpak" without an id does not match.
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
#endif

// The text with its %NAME% references expanded; empty when one is unset.
WString expanded(const WString& text) {
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return WString();
  std::vector<WCHAR> buffer(needed, 0);
  // Another count than before means the environment changed between the two calls.
  if (ExpandEnvironmentStringsW(text.c_str(), buffer.data(), needed) != needed) return WString();
  WString result(buffer.data());
  // An unset variable stays in the text as %NAME%, so a remaining percent sign means failure; a
  // value that itself contains one is refused too.
  if (result.find(WIDE('%')) != WString::npos) return WString();
#ifndef _WIN32
  // The environment holds POSIX paths; folders leave in Windows form.
  std::replace(result.begin(), result.end(), WIDE('/'), WIDE('\\'));
#endif
  return result;
}

}  // namespace

WString packageFamilyName() {
  const WString folder = kdms::systemFolder();
  if (folder.empty()) return WString();
  // The full path keeps the library search order out of it.
  HMODULE kernel = LoadLibraryW((folder + WIDE("\\kernel32.dll")).c_str());
  if (kernel == nullptr) return WString();
  const auto familyName =
      kdms::findExport<PackageFamilyNameFunction>(kernel, "GetCurrentPackageFamilyName");
  UINT32 length = 0;
  // The first call only asks for the length, terminating null included. A packaged process answers
  // that the buffer is too small; any other result counts as not packaged.
  if (!familyName ||
      familyName(&length, nullptr) != static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER) || length == 0)
    return WString();
  std::vector<WCHAR> name(length, 0);
  if (familyName(&length, name.data()) != static_cast<LONG>(ERROR_SUCCESS)) return WString();
  return WString(name.data());
}

WString packageAppDataFolder(const WString& family) {
  if (family.empty()) return WString();
#ifdef _WIN32
  return expanded(WIDE("%LOCALAPPDATA%\\Packages\\") + family + WIDE("\\LocalCache\\Roaming"));
#else
  const WString flatpak = WIDE("_flatpak");
  const WString snap = WIDE("_snap");
  if (endsWith(family, flatpak)) {
    // "org.app_flatpak" gives the id "org.app".
    const WString id = family.substr(0, family.size() - flatpak.size());
    return expanded(WIDE("%HOME%\\.var\\app\\") + id + WIDE("\\config"));
  }
  if (endsWith(family, snap)) return expanded(WIDE("%SNAP_USER_DATA%\\.config"));
  return WString();
#endif
}

}  // namespace pkghost
