// A wait on the system thread pool, re-armed after each callback until
// cancelled.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/concurrent/wait.h"
#include "platform/handles/scoped_threadpool_wait.h"
#include "platform/win32/win32.h"

namespace kconcurrent {

// A callback whose re-armings wait without time-out.
TimedWaitCallback untimed(WaitCallback callback);

// The user's callback bound to its handle, as the pool's context. Always
// owned by a shared pointer: the pool callback keeps it alive while it runs.
// The pool may still call back after the wait was cancelled and closed (a
// signal seen while it was being disarmed); such a call finds out from the
// record of living wrappers that its context is gone, without touching it.
class UserCallbackWrapper : public std::enable_shared_from_this<UserCallbackWrapper> {
 public:
  UserCallbackWrapper(void* handle, WaitCallback callback);
  UserCallbackWrapper(void* handle, TimedWaitCallback callback);
  ~UserCallbackWrapper();
  UserCallbackWrapper(const UserCallbackWrapper&) = delete;
  UserCallbackWrapper& operator=(const UserCallbackWrapper&) = delete;

  void* handle() const { return handle_; }
  // Calls the user's callback and returns the next arming's time-out; an
  // empty one does nothing and waits without one.
  uint32_t invoke(uint32_t waitResult) const;
  // A strong reference to the living wrapper at `context` whose pool wait
  // is `wait`; null when there is none, also when `context` was freed.
  static std::shared_ptr<UserCallbackWrapper> find(const void* context, PTP_WAIT wait);
  // The pool's wait calling back with this wrapper; set before it is armed.
  void bindWait(PTP_WAIT wait);

  // True while the wait is to be re-armed after each callback.
  std::atomic<bool> active{false};

  // The pool threads inside a call now: more than one when a time-out's
  // call, which runs armed, meets a signal. beginCall records this one,
  // unless the wait is no longer active (false); without memory for the
  // record the call goes on unrecorded (`recorded` false).
  bool beginCall(bool* recorded);
  void endCall();
  bool callsBackOnThisThread() const;
  // Returns once no thread but this one is inside a call.
  void awaitOtherCalls();

 private:
  void* const handle_;
  const TimedWaitCallback callback_;
  PTP_WAIT wait_ = nullptr;
  mutable std::mutex callsMutex_;
  std::condition_variable callEnded_;
  std::vector<uint32_t> callingThreads_;
};

class WindowsWait : public IWait {
 public:
  WindowsWait(std::shared_ptr<UserCallbackWrapper> wrapper, kdms::ScopedThreadpoolWait wait);
  // Cancels, then closes the pool's wait. Blocks until a running callback
  // has returned, unless it runs on that callback's own thread.
  ~WindowsWait() override;
  WindowsWait(const WindowsWait&) = delete;
  WindowsWait& operator=(const WindowsWait&) = delete;

  void arm() override;
  void cancel() override;

  // The pool's callback; `context` is the wrapper.
  static void CALLBACK poolCallback(PTP_CALLBACK_INSTANCE instance, PVOID context,
                                    PTP_WAIT wait, TP_WAIT_RESULT waitResult);

 private:
  static void rearm(UserCallbackWrapper& wrapper, PTP_WAIT wait, uint32_t timeOut);

  std::shared_ptr<UserCallbackWrapper> wrapper_;
  kdms::ScopedThreadpoolWait wait_;
  // Set by the first cancel: an arming racing it must not outlive it.
  std::atomic<bool> cancelled_{false};
};

}  // namespace kconcurrent
