// Move-only owner of a kernel object handle: closes it when it goes.
#pragma once

#include <utility>

#include "platform/win32/win32.h"

namespace kdms {

class ScopedHandle {
 public:
  ScopedHandle() = default;
  // Takes ownership; null and INVALID_HANDLE_VALUE both mean "none".
  explicit ScopedHandle(HANDLE handle) : handle_(valid(handle) ? handle : nullptr) {}
  ~ScopedHandle() { reset(); }

  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool isValid() const { return handle_ != nullptr; }
  explicit operator bool() const { return isValid(); }
  HANDLE get() const { return handle_; }

  // Closes what is held and takes `handle` instead.
  void reset(HANDLE handle = nullptr) {
    HANDLE old = std::exchange(handle_, valid(handle) ? handle : nullptr);
    if (old != nullptr) CloseHandle(old);
  }
  // Gives up ownership without closing.
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  static bool valid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  }

  HANDLE handle_ = nullptr;
};

}  // namespace kdms
