// Move-only owner of an open registry key: closes it when it goes.
#pragma once

#include "platform/handles/scoped_generic.h"
#include "platform/win32/win32.h"

namespace kdms {

struct RegKeyTraits {
  using Handle = HKEY;
  static Handle invalid() { return nullptr; }
  static bool isValid(Handle key) { return key != nullptr; }
  static void close(Handle key) { RegCloseKey(key); }
};

// The generic owner with the three ways a key is opened. A failed open
// leaves the owner as it was: what it held stays held and open.
class RegKey : public ScopedGeneric<RegKeyTraits> {
 public:
  using ScopedGeneric::ScopedGeneric;

  // Opens `subKey` below `root` with RegOpenKeyExW and holds it instead of
  // what was held. Returns the error.
  [[nodiscard]] LSTATUS open(HKEY root, const WCHAR* subKey, REGSAM access) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, subKey, 0, access, &opened);
    if (status == ERROR_SUCCESS) reset(opened);
    return status;
  }

  // Opens `subKey` below `root`, making it and any missing parent first
  // (RegCreateKeyExW, non-volatile), and holds it as open() does.
  [[nodiscard]] LSTATUS create(HKEY root, const WCHAR* subKey, REGSAM access) {
    HKEY created = nullptr;
    const LSTATUS status = RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           access, nullptr, &created, nullptr);
    if (status == ERROR_SUCCESS) reset(created);
    return status;
  }

  // The root of the hive of the user the calling thread acts as
  // (RegOpenCurrentUser), held as open() holds a key.
  [[nodiscard]] LSTATUS openCurrentUser(REGSAM access) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenCurrentUser(access, &opened);
    if (status == ERROR_SUCCESS) reset(opened);
    return status;
  }
};

}  // namespace kdms
