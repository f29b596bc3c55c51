// The factory of waits on the system thread pool.
#pragma once

#include <memory>

#include "platform/concurrent/wait.h"

namespace kconcurrent {

class IWaitThreadPool {
 public:
  virtual ~IWaitThreadPool();
  // An unarmed wait on `handle` (not owned) that calls `callback`; null
  // when the pool cannot make one.
  virtual std::unique_ptr<IWait> createWait(void* handle, WaitCallback callback) = 0;
  // The same with a callback that chooses each re-arming's time-out; the
  // first arming waits without one.
  virtual std::unique_ptr<IWait> createTimedWait(void* handle, TimedWaitCallback callback) = 0;
};

class WindowsWaitThreadPool : public IWaitThreadPool {
 public:
  // The one process-wide pool object.
  static WindowsWaitThreadPool& instance();
  std::unique_ptr<IWait> createWait(void* handle, WaitCallback callback) override;
  std::unique_ptr<IWait> createTimedWait(void* handle, TimedWaitCallback callback) override;
};

}  // namespace kconcurrent
