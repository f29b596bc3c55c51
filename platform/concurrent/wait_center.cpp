#include "platform/concurrent/wait_center.h"

#include <utility>

namespace kconcurrent {

IWaitCenter::~IWaitCenter() = default;

namespace {

// 32-bit FNV-1a over `size` bytes.
uint32_t fnv1a32(const void* bytes, size_t size) {
  uint32_t hash = 2166136261u;
  const auto* byte = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    hash ^= byte[i];
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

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
  return store(Key{owner, handle}, pool_.createWait(handle, std::move(callback)));
}

bool WaitCenter::registerTimedWait(const void* owner, void* handle, TimedWaitCallback callback) {
  return store(Key{owner, handle}, pool_.createTimedWait(handle, std::move(callback)));
}

bool WaitCenter::store(const Key& key, std::shared_ptr<IWait> wait) {
  if (wait == nullptr) return false;
  bool stored;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stored = waits_.emplace(key, wait).second;
  }
  // A duplicate is closed here, never armed, outside the lock.
  if (!stored) return false;
  wait->arm();
  // An unregisterWait of the pair between the storing and the arming has
  // cancelled the wait and returned; the arming must not outlive it.
  bool stillRegistered;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = waits_.find(key);
    stillRegistered = found != waits_.end() && found->second == wait;
  }
  if (!stillRegistered) wait->cancel();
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
  // Outside the lock: cancelling waits for a running callback. Cancelled
  // here rather than by the destructor alone, since a registerWait still
  // arming the pair holds it too and would destroy it only later.
  doomed->cancel();
}

bool WaitCenter::isEmpty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waits_.empty();
}

}  // namespace kconcurrent
