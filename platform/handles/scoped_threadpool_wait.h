// Move-only owner of a thread-pool wait: closes it when it goes. Closing
// does not wait for a running callback; whoever owns the callback's context
// must first disarm the wait and wait for its callbacks.
#pragma once

#include <utility>

#include "platform/win32/win32.h"

namespace kdms {

class ScopedThreadpoolWait {
 public:
  ScopedThreadpoolWait() = default;
  explicit ScopedThreadpoolWait(PTP_WAIT wait) : wait_(wait) {}
  ~ScopedThreadpoolWait() { reset(); }

  ScopedThreadpoolWait(ScopedThreadpoolWait&& other) noexcept : wait_(other.release()) {}
  ScopedThreadpoolWait& operator=(ScopedThreadpoolWait&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedThreadpoolWait(const ScopedThreadpoolWait&) = delete;
  ScopedThreadpoolWait& operator=(const ScopedThreadpoolWait&) = delete;

  bool isValid() const { return wait_ != nullptr; }
  explicit operator bool() const { return isValid(); }
  PTP_WAIT get() const { return wait_; }

  // Closes what is held and takes `wait` instead.
  void reset(PTP_WAIT wait = nullptr) {
    PTP_WAIT old = std::exchange(wait_, wait);
    if (old != nullptr) CloseThreadpoolWait(old);
  }
  [[nodiscard]] PTP_WAIT release() { return std::exchange(wait_, nullptr); }

 private:
  PTP_WAIT wait_ = nullptr;
};

}  // namespace kdms
