#include "platform/paths/user_folders.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/config_center/config_center.h"
#include "platform/handles/reg_key.h"
#include "platform/paths/logged_on_user.h"
#include "platform/paths/system_modules.h"
#include "platform/registry/registry_settings.h"

namespace kdms {
namespace {

// A folder kept once it is known; filled under its own lock.
struct FolderCache {
  std::mutex lock;
  WString folder;
};

template <typename Compute>
WString cached(FolderCache& cache, Compute compute) {
  std::lock_guard<std::mutex> guard(cache.lock);
  if (cache.folder.empty()) cache.folder = compute();
  return cache.folder;
}

WString packagedAppDataFolder() {
  // Never deleted: lookups on pool threads may run while the process ends.
  static FolderCache* cache = new FolderCache;
  return cached(*cache, [] {
    WString folder = readUserOrMachineText(
        loggedOnUserHive(), WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common\\uwp"), WIDE("Appdata"));
    if (!folder.empty()) return folder;
    const AppDataPathExport appDataPath = pkghostAppDataPath();
    const WCHAR* text = appDataPath ? appDataPath(0) : nullptr;
    return text ? WString(text) : WString();
  });
}

// Where the registry keeps a shell folder of the user.
struct ShellFolderPlace {
  int csidl;
  const WCHAR* valueName;
};
// Only the folder the library reads has a place here.
const ShellFolderPlace kShellFolderPlaces[] = {
    {CSIDL_APPDATA, WIDE("AppData")},
};
constexpr int kRegistryTries = 10;
constexpr DWORD kFolderDataBytes = 520;

WString shellFolderFromRegistry(int csidl) {
  const WCHAR* valueName = nullptr;
  for (const ShellFolderPlace& place : kShellFolderPlaces) {
    if (place.csidl == csidl) valueName = place.valueName;
  }
  if (valueName == nullptr) return WString();
  // The signed-in user's hive: HKEY_CURRENT_USER stays the process's own
  // user's, even while this lookup acts as the signed-in user.
  HKEY root = loggedOnUserHive();
  if (root == nullptr) root = HKEY_CURRENT_USER;
  for (int attempt = 0; attempt < kRegistryTries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RegKey key;
    if (key.open(root, WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"),
                 KEY_QUERY_VALUE) != ERROR_SUCCESS)
      continue;
    // One unit more than is read, so that data stored without its
    // terminator still ends.
    WCHAR data[kFolderDataBytes / sizeof(WCHAR) + 1] = {};
    DWORD size = kFolderDataBytes;
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<LPBYTE>(data),
                         &size) != ERROR_SUCCESS ||
        data[0] == 0)
      continue;
    WCHAR expanded[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsW(data, expanded, MAX_PATH);
    if (length == 0 || length > MAX_PATH) return WString();
    return WString(expanded);
  }
  return WString();
}

WString shellFolder(int csidl) {
  WCHAR buffer[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) return WString();
  return WString(buffer);
}

typedef LONG(WINAPI* PackageFamilyNameFunction)(UINT32* length, PWSTR name);

bool askPackaged() {
  const WString folder = systemFolder();
  if (folder.empty()) return false;
  // Loaded by its full name in the system folder: on Windows the module
  // already in the process; never released.
  HMODULE kernel = LoadLibraryW((folder + WIDE("\\kernel32.dll")).c_str());
  if (kernel == nullptr) return false;
  const auto familyName = findExport<PackageFamilyNameFunction>(kernel, "GetCurrentPackageFamilyName");
  if (!familyName) return false;
  UINT32 length = 0;
  return familyName(&length, nullptr) == static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace

WString appDataFolder() {
  static FolderCache* cache = new FolderCache;
  return cached(*cache, [] {
    return isPackagedProcess() ? packagedAppDataFolder() : specialFolderPath(CSIDL_APPDATA);
  });
}

WString suiteAppDataFolder() {
  // Empty stays empty, so that no cache path is built at the root.
  const WString folder = appDataFolder();
  return folder.empty() ? WString() : folder + WIDE("\\Veltrano");
}

bool isPackagedProcess() {
  static const bool packaged = askPackaged();
  return packaged;
}

WString specialFolderPath(int csidl) {
  LoggedOnUserImpersonation asLoggedOnUser;
  bool ok = false;
  const bool fromRegistry = queryConfigBoolValue("GetWinSpecialFoldersFromReg", "support", &ok);
  if (fromRegistry && ok) return shellFolderFromRegistry(csidl);
  return shellFolder(csidl);
}

}  // namespace kdms
