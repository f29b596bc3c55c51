// The export of the suite's packaged-app library.
#include "platform/paths/pkghost_abi.h"
#include "tools/pkghost/package_folder.h"

#ifdef _WIN32
#define PKGHOST_EXPORT extern "C" __declspec(dllexport)
#else
#define PKGHOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PKGHOST_EXPORT const WCHAR* appDataPath(int kind) {
  if (kind != 0) return nullptr;
  // A process's package does not change while it runs; the text stays
  // valid for the life of the process.
  static const WString* folder =
      new WString(pkghost::packageAppDataFolder(pkghost::packageFamilyName()));
  return folder->empty() ? nullptr : folder->c_str();
}
