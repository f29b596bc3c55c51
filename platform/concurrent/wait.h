// A wait on one kernel object, armed and cancelled by its owner.
#pragma once

#include <cstdint>
#include <functional>

namespace kconcurrent {

// Called on a pool thread with the waited handle and the pool's wait
// result (WAIT_OBJECT_0 when signalled).
using WaitCallback = std::function<void(void* handle, uint32_t waitResult)>;

class IWait {
 public:
  virtual ~IWait();
  // Starts waiting; the callback runs once for each signalled state until
  // cancelled.
  virtual void arm();
  // Stops waiting. On return no callback runs and none will, unless called
  // from inside the callback itself, which then finishes on its own.
  virtual void cancel();
};

}  // namespace kconcurrent
