#include "platform/events/event_listener_impl.h"

#include <utility>

namespace kdms {

KEventListenerImpl::KEventListenerImpl(std::string eventName) : eventName_(std::move(eventName)) {}

KEventListenerImpl::~KEventListenerImpl() = default;

void KEventListenerImpl::addCallback(ListenerCallback callback) {
  if (!callback) return;
  std::lock_guard<std::mutex> lock(callbacksMutex_);
  callbacks_.push_back(std::move(callback));
}

void KEventListenerImpl::fire() {
  std::vector<ListenerCallback> copies;
  {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    copies = callbacks_;
  }
  for (const ListenerCallback& callback : copies) callback();
}

}  // namespace kdms
