#include "platform/concurrent/windows_wait.h"

#include <utility>

namespace kconcurrent {

UserCallbackWrapper::UserCallbackWrapper(void* handle, WaitCallback callback)
    : handle_(handle), callback_(std::move(callback)) {}

void UserCallbackWrapper::invoke(uint32_t waitResult) const {
  if (callback_) callback_(handle_, waitResult);
}

WindowsWait::WindowsWait(std::shared_ptr<UserCallbackWrapper> wrapper,
                         kdms::ScopedThreadpoolWait wait)
    : wrapper_(std::move(wrapper)), wait_(std::move(wait)) {}

WindowsWait::~WindowsWait() {
  cancel();
  wait_.reset();
}

void WindowsWait::arm() {
  wrapper_->active.exchange(true);
  if (wrapper_->active.load()) SetThreadpoolWait(wait_.get(), wrapper_->handle(), nullptr);
}

void WindowsWait::cancel() {
  wrapper_->active.exchange(false);
  SetThreadpoolWait(wait_.get(), nullptr, nullptr);
  // From inside the callback, waiting for it would never end; it sees
  // `active` false and does not re-arm.
  if (wrapper_->callbackThreadId.load() != GetCurrentThreadId())
    WaitForThreadpoolWaitCallbacks(wait_.get(), TRUE);
}

void CALLBACK WindowsWait::poolCallback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT wait,
                                        TP_WAIT_RESULT waitResult) {
  // Nothing may escape into the pool's thread: a wrapper that is gone or
  // a callback that throws ends this call quietly.
  auto* raw = static_cast<UserCallbackWrapper*>(context);
  if (raw == nullptr) return;
  const std::shared_ptr<UserCallbackWrapper> self = raw->weak_from_this().lock();
  if (self == nullptr) return;
  self->callbackThreadId.store(GetCurrentThreadId());
  try {
    self->invoke(waitResult);
  } catch (...) {
  }
  self->callbackThreadId.store(0);
  if (self->active.load()) {
    SetThreadpoolWait(wait, self->handle(), nullptr);
    // A cancel on another thread between the test and the arming has
    // already disarmed and now waits for this callback: undo the arming,
    // or the wait would outlive its cancel.
    if (!self->active.load()) SetThreadpoolWait(wait, nullptr, nullptr);
  }
}

}  // namespace kconcurrent
