#include "platform/events/event_listener_impl.h"

#include <algorithm>
#include <utility>

namespace kdms {

KEventListenerImpl::KEventListenerImpl(std::string eventName) : eventName_(std::move(eventName)) {}

KEventListenerImpl::~KEventListenerImpl() = default;

void KEventListenerImpl::addCallback(ListenerCallback callback) {
  if (!callback) return;
  std::lock_guard<std::mutex> lock(callbacksMutex_);
  callbacks_.push_back(std::move(callback));
}

void KEventListenerImpl::awaitCallbacks() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(firingMutex_);
  firingEnded_.wait(lock, [this, self] {
    return std::all_of(firingThreads_.begin(), firingThreads_.end(),
                       [self](std::thread::id firing) { return firing == self; });
  });
}

void KEventListenerImpl::fire() {
  // Marks this thread as firing until the end, also when a callback throws.
  struct Firing {
    explicit Firing(KEventListenerImpl& impl) : owner(impl) {
      std::lock_guard<std::mutex> lock(owner.firingMutex_);
      owner.firingThreads_.push_back(std::this_thread::get_id());
    }
    ~Firing() {
      std::lock_guard<std::mutex> lock(owner.firingMutex_);
      auto& threads = owner.firingThreads_;
      threads.erase(std::find(threads.begin(), threads.end(), std::this_thread::get_id()));
      owner.firingEnded_.notify_all();
    }
    KEventListenerImpl& owner;
  } firing(*this);

  std::vector<ListenerCallback> copies;
  {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    copies = callbacks_;
  }
  for (const ListenerCallback& callback : copies) callback();
}

}  // namespace kdms
