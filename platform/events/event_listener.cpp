#include "platform/events/event_listener.h"

#include <utility>

#include "platform/events/event_listener_impl_windows.h"

namespace kdms {

KEventListener::KEventListener(std::string eventName)
    : impl_(std::make_shared<KEventListenerImpl_Windows>(std::move(eventName))) {}

KEventListener::~KEventListener() {
  stop();
  impl_.reset();
}

void KEventListener::addCallback(ListenerCallback callback) {
  impl_->addCallback(std::move(callback));
}

bool KEventListener::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return false;
  started_ = impl_->start();
  return started_;
}

void KEventListener::addFollowUp(ListenerCallback callback) {
  impl_->addFollowUp(std::move(callback));
}

void KEventListener::stop() {
  bool wasStarted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasStarted = started_;
    started_ = false;
  }
  // Outside the lock: stopping waits for a running callback, which may
  // itself stop or start this listener.
  if (wasStarted) impl_->stop();
  impl_->awaitCallbacks();
}

}  // namespace kdms
