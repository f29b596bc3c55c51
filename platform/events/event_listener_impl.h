// What a named-event listener does on one platform.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kdms {

using ListenerCallback = std::function<void()>;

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
  const std::string& eventName() const { return eventName_; }

 protected:
  // Calls copies of the callbacks in the order added, with no lock held,
  // so that they may add callbacks or stop listeners.
  void fire();

 private:
  const std::string eventName_;
  std::mutex callbacksMutex_;
  std::vector<ListenerCallback> callbacks_;
};

}  // namespace kdms
