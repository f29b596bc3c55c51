#include "platform/concurrent/windows_wait.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace kconcurrent {

namespace {

// Every wrapper alive now, by address.
struct LivingWrappers {
  std::mutex mutex;
  std::unordered_set<const UserCallbackWrapper*> wrappers;
};

LivingWrappers& livingWrappers() {
  // Never deleted: a late pool callback may still look while the process
  // ends.
  static LivingWrappers* const living = new LivingWrappers;
  return *living;
}

}  // namespace

TimedWaitCallback untimed(WaitCallback callback) {
  if (!callback) return TimedWaitCallback();
  return [callback = std::move(callback)](void* handle, uint32_t waitResult) {
    callback(handle, waitResult);
    return kNoTimeOut;
  };
}

UserCallbackWrapper::UserCallbackWrapper(void* handle, WaitCallback callback)
    : UserCallbackWrapper(handle, untimed(std::move(callback))) {}

UserCallbackWrapper::UserCallbackWrapper(void* handle, TimedWaitCallback callback)
    : handle_(handle), callback_(std::move(callback)) {
  LivingWrappers& living = livingWrappers();
  std::lock_guard<std::mutex> lock(living.mutex);
  living.wrappers.insert(this);
}

UserCallbackWrapper::~UserCallbackWrapper() {
  LivingWrappers& living = livingWrappers();
  std::lock_guard<std::mutex> lock(living.mutex);
  living.wrappers.erase(this);
}

void UserCallbackWrapper::bindWait(PTP_WAIT wait) {
  LivingWrappers& living = livingWrappers();
  std::lock_guard<std::mutex> lock(living.mutex);
  wait_ = wait;
}

std::shared_ptr<UserCallbackWrapper> UserCallbackWrapper::find(const void* context,
                                                               PTP_WAIT wait) {
  LivingWrappers& living = livingWrappers();
  std::lock_guard<std::mutex> lock(living.mutex);
  auto found = living.wrappers.find(static_cast<const UserCallbackWrapper*>(context));
  if (found == living.wrappers.end()) return nullptr;
  // A new wrapper at a freed one's address belongs to another wait: the
  // late call's wait is not freed before that call returns.
  UserCallbackWrapper* wrapper = const_cast<UserCallbackWrapper*>(*found);
  if (wrapper->wait_ != wait) return nullptr;
  // Its destructor waits for the lock, so it is still there; it is going
  // when no strong reference is left.
  return wrapper->weak_from_this().lock();
}

bool UserCallbackWrapper::beginCall(bool* recorded) {
  // Tested under the lock: a cancel that clears `active` and then waits
  // for the calls either sees this one or is seen by it.
  std::lock_guard<std::mutex> lock(callsMutex_);
  *recorded = false;
  if (!active.load()) return false;
  try {
    callingThreads_.push_back(GetCurrentThreadId());
    *recorded = true;
  } catch (...) {
  }
  return true;
}

void UserCallbackWrapper::endCall() {
  std::lock_guard<std::mutex> lock(callsMutex_);
  callingThreads_.erase(
      std::find(callingThreads_.begin(), callingThreads_.end(), GetCurrentThreadId()));
  callEnded_.notify_all();
}

bool UserCallbackWrapper::callsBackOnThisThread() const {
  std::lock_guard<std::mutex> lock(callsMutex_);
  return std::find(callingThreads_.begin(), callingThreads_.end(), GetCurrentThreadId()) !=
         callingThreads_.end();
}

void UserCallbackWrapper::awaitOtherCalls() {
  const uint32_t self = GetCurrentThreadId();
  std::unique_lock<std::mutex> lock(callsMutex_);
  callEnded_.wait(lock, [this, self] {
    return std::all_of(callingThreads_.begin(), callingThreads_.end(),
                       [self](uint32_t thread) { return thread == self; });
  });
}

uint32_t UserCallbackWrapper::invoke(uint32_t waitResult) const {
  return callback_ ? callback_(handle_, waitResult) : kNoTimeOut;
}

namespace {

// Arms `wait` on `handle` for `timeOut` milliseconds (kNoTimeOut: none).
void armPoolWait(PTP_WAIT wait, void* handle, uint32_t timeOut) {
  if (timeOut == kNoTimeOut) {
    SetThreadpoolWait(wait, handle, nullptr);
    return;
  }
  // Relative times are negative, in 100 ns units.
  const int64_t relative = -static_cast<int64_t>(timeOut) * 10000;
  FILETIME due;
  due.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(relative) & 0xFFFFFFFFu);
  due.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(relative) >> 32);
  SetThreadpoolWait(wait, handle, &due);
}

}  // namespace

WindowsWait::WindowsWait(std::shared_ptr<UserCallbackWrapper> wrapper,
                         kdms::ScopedThreadpoolWait wait)
    : wrapper_(std::move(wrapper)), wait_(std::move(wait)) {
  wrapper_->bindWait(wait_.get());
}

WindowsWait::~WindowsWait() {
  cancel();
  wait_.reset();
}

void WindowsWait::arm() {
  // Active before the test, so that a cancel the test misses comes after
  // it and leaves the wait inactive.
  wrapper_->active.exchange(true);
  if (cancelled_.load()) {
    wrapper_->active.exchange(false);
    return;
  }
  SetThreadpoolWait(wait_.get(), wrapper_->handle(), nullptr);
  // A cancel on another thread meanwhile has disarmed already and may have
  // returned: undo the arming. A callback in between finds the wait
  // inactive and calls nobody.
  if (cancelled_.load()) {
    wrapper_->active.exchange(false);
    SetThreadpoolWait(wait_.get(), nullptr, nullptr);
  }
}

void WindowsWait::cancel() {
  cancelled_.exchange(true);
  wrapper_->active.exchange(false);
  SetThreadpoolWait(wait_.get(), nullptr, nullptr);
  // From inside a call, waiting for it would never end; it sees `active`
  // false and does not re-arm. A call on another thread is waited for all
  // the same: it may be about to arm the wait.
  if (wrapper_->callsBackOnThisThread())
    wrapper_->awaitOtherCalls();
  else
    WaitForThreadpoolWaitCallbacks(wait_.get(), TRUE);
}

void CALLBACK WindowsWait::poolCallback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT wait,
                                        TP_WAIT_RESULT waitResult) {
  // Nothing may escape into the pool's thread: a wrapper that is gone or
  // a callback that throws ends this call quietly.
  const std::shared_ptr<UserCallbackWrapper> self = UserCallbackWrapper::find(context, wait);
  if (self == nullptr) return;
  // A call that comes once the wait is cancelled is a late one: the
  // cancel has returned, or is about to, and no longer waits for it.
  bool recorded = false;
  if (!self->beginCall(&recorded)) return;
  // A time-out's call looks for what a signal reset away by another
  // waiter announced: armed before it looks, a signal while it looks
  // calls back rather than being lost.
  const bool timedOut = waitResult == WAIT_TIMEOUT;
  if (timedOut) rearm(*self, wait, kNoTimeOut);
  uint32_t timeOut = kNoTimeOut;
  try {
    timeOut = self->invoke(waitResult);
  } catch (...) {
  }
  if (!timedOut) rearm(*self, wait, timeOut);
  if (recorded) self->endCall();
}

void WindowsWait::rearm(UserCallbackWrapper& wrapper, PTP_WAIT wait, uint32_t timeOut) {
  // Only the wait that called is re-armed; without one there is nothing
  // to arm (the system's SetThreadpoolWait does not accept null).
  if (wait == nullptr || !wrapper.active.load()) return;
  armPoolWait(wait, wrapper.handle(), timeOut);
  // A cancel on another thread between the test and the arming has
  // already disarmed and now waits for this call: undo the arming, or
  // the wait would outlive its cancel.
  if (!wrapper.active.load()) SetThreadpoolWait(wait, nullptr, nullptr);
}

}  // namespace kconcurrent
