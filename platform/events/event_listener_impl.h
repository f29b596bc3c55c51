// What a named-event listener does on one platform.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kdms {

using ListenerCallback = std::function<void()>;
using FollowUpCallback = std::function<void()>;

// How long after a signal was handled the follow-ups run, when no other
// signal came meanwhile.
constexpr uint32_t kFollowUpDelayMs = 300;

class KEventListenerImpl {
 public:
  explicit KEventListenerImpl(std::string eventName);
  virtual ~KEventListenerImpl();
  KEventListenerImpl(const KEventListenerImpl&) = delete;
  KEventListenerImpl& operator=(const KEventListenerImpl&) = delete;

  // Starts listening; false when already listening or it cannot.
  virtual bool start() = 0;
  virtual void stop() = 0;

  // Appends a non-empty callback; callbacks are never removed.
  void addCallback(ListenerCallback callback);
  // Appends a non-empty follow-up: run once the event has stayed quiet for
  // kFollowUpDelayMs after a signal was handled, to catch what a signal
  // reset away by another listener would have announced. It runs with the
  // wait armed: a signal meanwhile runs the callbacks, possibly at once on
  // another thread.
  void addFollowUp(FollowUpCallback callback);
  // Returns once no firing runs on another thread. A firing outlives the
  // wait that started it when a callback stopped the listener: a later
  // stop or destruction on another thread must still wait for it.
  void awaitCallbacks();
  const std::string& eventName() const { return eventName_; }

 protected:
  // Calls copies of the callbacks (or of the follow-ups) in the order
  // added, with no lock held, so that they may add callbacks or stop
  // listeners. fire returns whether there are follow-ups to come.
  bool fire();
  void fireFollowUps();

 private:
  const std::string eventName_;
  std::mutex callbacksMutex_;
  std::vector<ListenerCallback> callbacks_;
  std::vector<FollowUpCallback> followUps_;
  std::mutex firingMutex_;
  std::condition_variable firingEnded_;
  std::vector<std::thread::id> firingThreads_;
};

}  // namespace kdms
