/*
 * Holds a listener's callbacks and follow-ups and runs them on the thread that calls fire or
 * fireFollowUps. Each run records its thread in firingThreads_ while it lasts, and awaitCallbacks
 * waits on that record. The lists and the record have separate mutexes, never held together.
 */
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

void KEventListenerImpl::addFollowUp(FollowUpCallback callback) {
  if (!callback) return;
  std::lock_guard<std::mutex> lock(callbacksMutex_);
  followUps_.push_back(std::move(callback));
}

void KEventListenerImpl::awaitCallbacks() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(firingMutex_);
  // Entries of the calling thread do not count, or a callback stopping its own listener would wait
  // for itself. With A and B recorded, a call from A returns once B is gone.
  firingEnded_.wait(lock, [this, self] {
    return std::all_of(firingThreads_.begin(), firingThreads_.end(),
                       [self](std::thread::id firing) { return firing == self; });
  });
}

namespace {

// Marks this thread as firing until the end, also when a callback throws.
class Firing {
 public:
  Firing(std::mutex& mutex, std::condition_variable& ended, std::vector<std::thread::id>& threads)
      : mutex_(mutex), ended_(ended), threads_(threads) {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
  }
  ~Firing() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removes one entry only: a thread recorded twice by nested firings stays recorded until the
    // outer one ends.
    threads_.erase(std::find(threads_.begin(), threads_.end(), std::this_thread::get_id()));
    ended_.notify_all();
  }
  Firing(const Firing&) = delete;
  Firing& operator=(const Firing&) = delete;

 private:
  std::mutex& mutex_;
  std::condition_variable& ended_;
  std::vector<std::thread::id>& threads_;
};

}  // namespace

bool KEventListenerImpl::fire() {
  // Declared before the copies, so destroyed after them: the thread stays recorded until the
  // copied callbacks are released.
  Firing firing(firingMutex_, firingEnded_, firingThreads_);
  std::vector<ListenerCallback> copies;
  bool followUps;
  {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    copies = callbacks_;
    // Read before the callbacks run: a follow-up that one of them adds does not change this
    // result.
    followUps = !followUps_.empty();
  }
  for (const ListenerCallback& callback : copies) callback();
  return followUps;
}

void KEventListenerImpl::fireFollowUps() {
  Firing firing(firingMutex_, firingEnded_, firingThreads_);
  std::vector<FollowUpCallback> copies;
  {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    copies = followUps_;
  }
  for (const FollowUpCallback& callback : copies) callback();
}

}  // namespace kdms
