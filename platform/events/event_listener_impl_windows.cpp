#include "platform/events/event_listener_impl_windows.h"

#include <utility>

#include "platform/win32/win32.h"

namespace kdms {

KEventListenerImpl_Windows::KEventListenerImpl_Windows(std::string eventName)
    : KEventListenerImpl(std::move(eventName)), waitCenter_(kconcurrent::WaitCenter::instance()) {}

KEventListenerImpl_Windows::~KEventListenerImpl_Windows() {
  stop();
  eventHandle_.reset();
  waitCenter_.reset();
}

bool KEventListenerImpl_Windows::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_ || waitCenter_ == nullptr || eventName().empty()) return false;
  if (!eventHandle_) {
    eventHandle_.reset(CreateEventA(nullptr, TRUE, FALSE, eventName().c_str()));
    if (!eventHandle_) return false;
  }
  // Not owned by a shared pointer: nothing could keep it alive for the
  // callback, so do not listen.
  std::weak_ptr<KEventListenerImpl_Windows> weakSelf = weak_from_this();
  if (weakSelf.expired()) return false;
  // Registering does not wait for callbacks, so it may run under the lock.
  started_ = waitCenter_->registerTimedWait(
      this, eventHandle_.get(), [weakSelf](void* handle, uint32_t waitResult) -> uint32_t {
        if (waitResult == WAIT_TIMEOUT) {
          // The wait is armed again already: a signal during the
          // follow-ups calls back on its own.
          const std::shared_ptr<KEventListenerImpl_Windows> self = weakSelf.lock();
          if (self != nullptr) self->fireFollowUps();
          return kconcurrent::kNoTimeOut;
        }
        // Reset first, so that the re-armed wait waits for the next signal.
        ResetEvent(handle);
        const std::shared_ptr<KEventListenerImpl_Windows> self = weakSelf.lock();
        if (self == nullptr) return kconcurrent::kNoTimeOut;
        return self->fire() ? kFollowUpDelayMs : kconcurrent::kNoTimeOut;
      });
  return started_;
}

void KEventListenerImpl_Windows::stop() {
  void* handle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return;
    started_ = false;
    handle = eventHandle_.get();
  }
  // Outside the lock: unregistering waits for a running callback, which
  // may itself start or stop this listener.
  waitCenter_->unregisterWait(this, handle);
}

}  // namespace kdms
