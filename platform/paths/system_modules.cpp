/*
 * Loads two helper libraries by full path on demand and hands out their exports as function
 * pointers. Each library has its own process-wide record, whose lock is held through loading and
 * lookup, so threads arriving together load it once. The pkghost path calls findInstallRoot under
 * its lock, and that may take the version lock through fileVersionText; the reverse nesting must
 * not be added, or threads could deadlock.
 */
#include "platform/paths/system_modules.h"

#include <mutex>

#include "platform/paths/install_paths.h"

namespace kdms {
namespace {

// A 260-unit folder from one of the system-folder calls; empty on failure.
template <typename Call>
WString folderFrom(Call call, bool* notImplemented) {
  WCHAR buffer[MAX_PATH] = {};
  const UINT length = call(buffer, MAX_PATH);
  // The last error means something only after a failed call, and is read before another call can
  // replace it.
  if (notImplemented) *notImplemented = length == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED;
  // A length of MAX_PATH or more is the size needed, not text written.
  return length == 0 || length >= MAX_PATH ? WString() : WString(buffer, length);
}

struct VersionModule {
  std::mutex lock;
  HMODULE module = nullptr;
  VersionFunctions functions;
};

struct PkghostModule {
  std::mutex lock;
  HMODULE module = nullptr;
  AppDataPathExport appDataPath = nullptr;
};

}  // namespace

WString systemFolder() {
  bool notImplemented = false;
  WString folder = folderFrom(
      [](LPWSTR buffer, UINT size) { return GetSystemWow64DirectoryW(buffer, size); },
      &notImplemented);
  // 32-bit Windows has no WOW64 folder and answers so; other failures stay empty.
  if (folder.empty() && notImplemented) {
    folder = folderFrom([](LPWSTR buffer, UINT size) { return GetSystemDirectoryW(buffer, size); },
                        nullptr);
  }
  return folder;
}

VersionFunctions versionFunctions() {
  // Never deleted: the library is never released either.
  static VersionModule* version = new VersionModule;
  std::lock_guard<std::mutex> guard(version->lock);
  if (version->module == nullptr) {
    const WString folder = systemFolder();
    if (folder.empty()) return VersionFunctions();
    // The full path keeps the loader from searching for another file of that name.
    version->module = LoadLibraryW((folder + WIDE("\\version.dll")).c_str());
    if (version->module == nullptr) return VersionFunctions();
  }
  VersionFunctions& found = version->functions;
  using InfoSize = decltype(found.infoSize);
  using Info = decltype(found.info);
  using Query = decltype(found.query);
  if (!found.infoSize) found.infoSize = findExport<InfoSize>(version->module, "GetFileVersionInfoSizeW");
  if (!found.info) found.info = findExport<Info>(version->module, "GetFileVersionInfoW");
  if (!found.query) found.query = findExport<Query>(version->module, "VerQueryValueW");
  // A copy made under the lock; its pointers stay good because the module stays loaded.
  return found;
}

AppDataPathExport pkghostAppDataPath() {
  static PkghostModule* pkghost = new PkghostModule;
  std::lock_guard<std::mutex> guard(pkghost->lock);
  if (pkghost->module == nullptr) {
    const WString root = findInstallRoot();
    if (root.empty()) return nullptr;
    pkghost->module = LoadLibraryW((root + WIDE("\\pkghost.dll")).c_str());
    // The module stays null, so the next call searches for the root again.
    if (pkghost->module == nullptr) return nullptr;
    // Looked up once: a missing export stays missing for the process.
    pkghost->appDataPath = findExport<AppDataPathExport>(pkghost->module, "appDataPath");
  }
  return pkghost->appDataPath;
}

}  // namespace kdms
