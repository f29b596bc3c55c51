/*
 * Finds the suite's program folder by trying three sources in turn, and reads a file's version as
 * dotted text. The two tasks meet in the launcher rule, which builds a folder name from the
 * running program's own version. Each step reports failure as an empty string, and the search
 * takes that as a cue to try the next source. Nothing is kept between calls, so each search asks
 * the file system and registry again.
 */
#include "platform/paths/install_paths.h"

#include <cstdio>
#include <vector>

#include "platform/paths/logged_on_user.h"
#include "platform/paths/system_modules.h"
#include "platform/registry/registry_settings.h"
#include "platform/text/text_convert.h"

namespace kdms {
namespace {

// Empty when the path does not fit: a cut path would name another file.
WString executablePath() {
  WCHAR buffer[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return WString();
  return WString(buffer, length);
}

// A path without a backslash comes back whole; "C:\a\b.exe" gives "C:\a".
WString folderOf(const WString& path) {
  const size_t slash = path.rfind(WIDE('\\'));
  return slash == WString::npos ? path : path.substr(0, slash);
}

WString fileNameOf(const WString& path) {
  const size_t slash = path.rfind(WIDE('\\'));
  return slash == WString::npos ? path : path.substr(slash + 1);
}

bool exists(const WString& path) { return !path.empty() && PathFileExistsW(path.c_str()); }

WString rootBesideExecutable(const WString& executable) {
  const WString folder = folderOf(executable);
  return exists(folder + WIDE("\\brq.dll")) ? folder : WString();
}

WString rootFromRegistry() {
  HKEY user = loggedOnUserHive();
  WString root = readUserOrMachineText(user, WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common"),
                                       WIDE("InstallRoot"));
  // A recorded folder that is gone counts like a missing value, so the uninstall entry gets its
  // turn.
  if (!exists(root)) {
    root = readUserOrMachineText(
        user, WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrano Dazidu"),
        WIDE("LocationRoot"));
  }
  // The test is on the recorded folder itself; the suffix is added afterwards.
  return exists(root) ? root + WIDE("\\dazidu6") : WString();
}

// Only a host named exactly so; a versionless folder would be the host's
// own "dazidu6" and is not this rule.
WString rootBesideLauncher(const WString& executable) {
  // The comparison is case-sensitive, so "BRQLaunch.exe" does not match.
  if (fileNameOf(executable) != WIDE("brqlaunch.exe")) return WString();
  const WString version = fileVersionText(executable);
  if (version.empty()) return WString();
  const WString root = folderOf(executable) + WIDE("\\") + version + WIDE("\\dazidu6");
  return exists(root) ? root : WString();
}

}  // namespace

WString findInstallRoot() {
  const WString executable = executablePath();
  if (!executable.empty()) {
    WString root = rootBesideExecutable(executable);
    if (!root.empty()) return root;
  }
  // Needs no executable path, so it runs even when that could not be read.
  WString root = rootFromRegistry();
  if (!root.empty()) return root;
  if (!executable.empty()) return rootBesideLauncher(executable);
  return WString();
}

WString fileVersionText(const WString& path) {
  const VersionFunctions version = versionFunctions();
  if (path.empty() || !version.infoSize || !version.info || !version.query) return WString();
  DWORD handle = 0;
  const DWORD size = version.infoSize(path.c_str(), &handle);
  if (size == 0) return WString();
  std::vector<BYTE> block(size, 0);
  if (!version.info(path.c_str(), handle, size, block.data())) return WString();
  LPVOID value = nullptr;
  UINT length = 0;
  WCHAR root[] = WIDE("\\");
  if (!version.query(block.data(), root, &value, &length) || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO))
    return WString();
  // Points into `block`, which must outlive it.
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  char text[64];
  // Each DWORD packs two 16-bit numbers, high half first: 0x00060001 prints as "6.1". Four numbers
  // of at most five digits and three dots take 23 characters, well within `text`.
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(HIWORD(info->dwFileVersionMS)),
                static_cast<int>(LOWORD(info->dwFileVersionMS)),
                static_cast<int>(HIWORD(info->dwFileVersionLS)),
                static_cast<int>(LOWORD(info->dwFileVersionLS)));
  return utf8ToWide(text);
}

}  // namespace kdms
