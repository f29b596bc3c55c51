// A listener on a named kernel event through the process's wait center.
#pragma once

#include <memory>
#include <string>

#include "platform/concurrent/wait_center.h"
#include "platform/events/event_listener_impl.h"
#include "platform/handles/scoped_handle.h"

namespace kdms {

// Always owned by a shared pointer: the wait callback refers to it weakly.
// Not thread-safe by itself; KEventListener serialises start and stop.
class KEventListenerImpl_Windows
    : public KEventListenerImpl,
      public std::enable_shared_from_this<KEventListenerImpl_Windows> {
 public:
  explicit KEventListenerImpl_Windows(std::string eventName);
  // Stops listening (waiting for a running callback, unless on its
  // thread) and closes the event.
  ~KEventListenerImpl_Windows() override;

  // Opens or creates the manual-reset event on first start (keeping its
  // current state) and registers it with the wait center. False for an
  // empty name, a second start, or when the event cannot be opened or
  // waited on.
  bool start() override;
  // Unregisters; the event stays open for the next start.
  void stop() override;

 private:
  bool started_ = false;
  ScopedHandle eventHandle_;
  std::shared_ptr<kconcurrent::WaitCenter> waitCenter_;
};

}  // namespace kdms
