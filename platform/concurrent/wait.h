// A wait on one kernel object, armed and cancelled by its owner.
#pragma once

#include <cstdint>
#include <functional>

namespace kconcurrent {

// Called on a pool thread with the waited handle and the pool's wait
// result (WAIT_OBJECT_0 when signalled).
using WaitCallback = std::function<void(void* handle, uint32_t waitResult)>;

// The same, returning how long the next arming waits before it calls back
// with WAIT_TIMEOUT: milliseconds, or kNoTimeOut to wait for the next
// signal only. A call with WAIT_TIMEOUT comes with the wait armed again
// already, without time-out, so that a signal while it runs is not missed
// (it may call back on another thread at once); what it returns is
// ignored.
using TimedWaitCallback = std::function<uint32_t(void* handle, uint32_t waitResult)>;
constexpr uint32_t kNoTimeOut = 0xFFFFFFFFu;

class IWait {
 public:
  virtual ~IWait();
  // Starts waiting; the callback runs once for each signalled state until
  // cancelled.
  virtual void arm();
  // Stops waiting for good: a later arm() does nothing. On return no
  // callback runs and none will, unless called from inside the callback
  // itself, which then finishes on its own.
  virtual void cancel();
};

}  // namespace kconcurrent
