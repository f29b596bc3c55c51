// Move-only owner of an open registry key: closes it when it goes.
#pragma once

#include <utility>

#include "platform/win32/win32.h"

namespace kdms {

class RegKey {
 public:
  RegKey() = default;
  // Takes ownership of an open key; null means "none".
  explicit RegKey(HKEY key) : key_(key) {}
  ~RegKey() { reset(); }

  RegKey(RegKey&& other) noexcept : key_(other.release()) {}
  RegKey& operator=(RegKey&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens `subKey` below `root` with RegOpenKeyExW and holds it instead of
  // what was held. On failure holds nothing and returns the error.
  [[nodiscard]] LSTATUS open(HKEY root, const WCHAR* subKey, REGSAM access) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, subKey, 0, access, &opened);
    reset(status == ERROR_SUCCESS ? opened : nullptr);
    return status;
  }

  // The root of the hive of the user the calling thread acts as
  // (RegOpenCurrentUser), held as open() holds a key.
  [[nodiscard]] LSTATUS openCurrentUser(REGSAM access) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenCurrentUser(access, &opened);
    reset(status == ERROR_SUCCESS ? opened : nullptr);
    return status;
  }

  bool isValid() const { return key_ != nullptr; }
  explicit operator bool() const { return isValid(); }
  HKEY get() const { return key_; }

  // Closes what is held and takes `key` instead.
  void reset(HKEY key = nullptr) {
    HKEY old = std::exchange(key_, key);
    if (old != nullptr) RegCloseKey(old);
  }
  // Gives up ownership without closing.
  [[nodiscard]] HKEY release() { return std::exchange(key_, nullptr); }

 private:
  HKEY key_ = nullptr;
};

}  // namespace kdms
