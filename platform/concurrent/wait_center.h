// One thread-pool wait per (owner, handle) pair, for the whole process.
//
// Thread-safe. The center's lock guards only its table: no wait is armed,
// cancelled or destroyed under it, so callbacks may register and
// unregister, including their own pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/concurrent/wait.h"
#include "platform/concurrent/wait_thread_pool.h"

namespace kconcurrent {

class IWaitCenter {
 public:
  virtual ~IWaitCenter();
  // Arms a wait that calls `callback` each time `handle` is signalled.
  // False when the pair is registered already (the first wait keeps
  // working) or no wait can be made.
  virtual bool registerWait(const void* owner, void* handle, WaitCallback callback) = 0;
  // The same with a callback that chooses how long each re-arming waits
  // before it calls back with WAIT_TIMEOUT; the first arming has no
  // time-out.
  virtual bool registerTimedWait(const void* owner, void* handle, TimedWaitCallback callback) = 0;
  // Cancels and destroys the pair's wait; nothing for an unknown pair.
  // Returns once the pair's running callback has returned, unless called
  // from inside that callback; no callback of the pair starts afterwards.
  virtual void unregisterWait(const void* owner, void* handle) = 0;
  virtual bool isEmpty() const = 0;
};

// The center's key hash: each pointer's bytes in memory order hashed with
// FNV-1a, the handle's hash shifted left by one, combined by exclusive or.
uint32_t waitKeyHash(const void* owner, const void* handle);

class WaitCenter : public IWaitCenter {
 public:
  // The one center of the process; each user keeps its own reference, so
  // the center outlives its last user.
  static std::shared_ptr<WaitCenter> instance();

  // A center of its own, on `pool` (which must outlive it).
  explicit WaitCenter(IWaitThreadPool& pool = WindowsWaitThreadPool::instance());
  // Cancels and destroys every remaining wait, outside the lock.
  ~WaitCenter() override;
  WaitCenter(const WaitCenter&) = delete;
  WaitCenter& operator=(const WaitCenter&) = delete;

  bool registerWait(const void* owner, void* handle, WaitCallback callback) override;
  bool registerTimedWait(const void* owner, void* handle, TimedWaitCallback callback) override;
  void unregisterWait(const void* owner, void* handle) override;
  bool isEmpty() const override;

 private:
  struct Key {
    const void* owner;
    const void* handle;
    bool operator==(const Key& other) const {
      return owner == other.owner && handle == other.handle;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const { return waitKeyHash(key.owner, key.handle); }
  };
  using Table = std::unordered_map<Key, std::shared_ptr<IWait>, KeyHash>;

  bool store(const Key& key, std::shared_ptr<IWait> wait);

  IWaitThreadPool& pool_;
  mutable std::mutex mutex_;
  Table waits_;
};

}  // namespace kconcurrent
