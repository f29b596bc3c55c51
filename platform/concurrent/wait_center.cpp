#include "platform/concurrent/wait_center.h"

#include <utility>

namespace kconcurrent {

IWaitCenter::~IWaitCenter() = default;

uint32_t fnv1a32(const void* bytes, size_t size) {
  uint32_t hash = 2166136261u;
  const auto* byte = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    hash ^= byte[i];
    hash *= 16777619u;
  }
  return hash;
}

uint32_t waitKeyHash(const void* owner, const void* handle) {
  return fnv1a32(&owner, sizeof owner) ^ (fnv1a32(&handle, sizeof handle) << 1);
}

std::shared_ptr<WaitCenter> WaitCenter::instance() {
  static const std::shared_ptr<WaitCenter> center = std::make_shared<WaitCenter>();
  return center;
}

WaitCenter::WaitCenter(IWaitThreadPool& pool) : pool_(pool) {}

WaitCenter::~WaitCenter() {
  Table remaining;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    remaining.swap(waits_);
  }
}

bool WaitCenter::registerWait(const void* owner, void* handle, WaitCallback callback) {
  std::shared_ptr<IWait> wait = pool_.createWait(handle, std::move(callback));
  if (wait == nullptr) return false;
  bool stored;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stored = waits_.emplace(Key{owner, handle}, wait).second;
  }
  // A duplicate is closed here, never armed, outside the lock.
  if (!stored) return false;
  wait->arm();
  return true;
}

void WaitCenter::unregisterWait(const void* owner, void* handle) {
  std::shared_ptr<IWait> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = waits_.find(Key{owner, handle});
    if (found == waits_.end()) return;
    doomed = std::move(found->second);
    waits_.erase(found);
  }
  // `doomed` goes here, outside the lock: its destructor may wait for a
  // running callback.
}

bool WaitCenter::isEmpty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waits_.empty();
}

}  // namespace kconcurrent
