// A listener on a named kernel event through the process's wait center.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/concurrent/wait_center.h"
#include "platform/events/event_listener_impl.h"
#include "platform/handles/scoped_handle.h"

namespace kdms {

// Always owned by a shared pointer: the wait callback refers to it weakly.
// start and stop may be called from any thread, also from a callback; no
// lock is held while stop waits for a running callback.
//
// After each signal the wait is re-armed for kFollowUpDelayMs when there
// are follow-ups; when that passes without a signal the wait is armed
// without time-out and the follow-ups run. Every listener resets the
// shared event, so a signal that comes between this one's reset and its
// re-arming can be taken away by another process: a follow-up, which
// starts after the re-arming, still sees the change it announced, and a
// signal after the re-arming, also one while the follow-ups run, satisfies
// the wait.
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
  // Unregisters; the event stays open for the next start. A start that
  // races a stop on another thread may fail.
  void stop() override;

 private:
  std::mutex mutex_;
  bool started_ = false;
  ScopedHandle eventHandle_;
  std::shared_ptr<kconcurrent::WaitCenter> waitCenter_;
};

}  // namespace kdms
