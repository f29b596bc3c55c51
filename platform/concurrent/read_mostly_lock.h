// ReadMostlyLock: a reader-writer lock for data that many threads read on
// every call and that changes rarely and briefly.
//
// Each reader counts itself in the slot of the processor it runs on, so
// readers on different processors never write the same cache line and
// shared sections scale with the processors. A writer announces itself,
// then waits until every slot is empty; readers that arrive meanwhile
// stand aside until it is done, so a stream of readers never starves a
// writer. Waiters spin briefly and then give up their processor: an
// exclusive section is meant to last no longer than a swap of pointers.
//
// Not recursive, in either mode. Exclusive sections exclude each other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kdms {

class ReadMostlyLock {
 public:
  class Slot;

  ReadMostlyLock() = default;
  ReadMostlyLock(const ReadMostlyLock&) = delete;
  ReadMostlyLock& operator=(const ReadMostlyLock&) = delete;

  // The slot counted in; hand it back to unlockShared on the same lock.
  Slot& lockShared();
  void unlockShared(Slot& slot);

  void lockExclusive();
  void unlockExclusive();

  // Cache-line sized, so that neighbouring slots never share a line.
  class alignas(64) Slot {
    friend class ReadMostlyLock;
    std::atomic<uint32_t> readers_{0};
  };

 private:
  // More slots than processors only costs the writer a longer scan;
  // processors beyond the count share slots, which stays correct.
  static constexpr size_t kSlots = 64;

  Slot slots_[kSlots];
  alignas(64) std::atomic<uint32_t> writer_{0};
};

// Holds `lock` shared for the life of the object.
class SharedSection {
 public:
  explicit SharedSection(ReadMostlyLock& lock) : lock_(lock), slot_(lock.lockShared()) {}
  ~SharedSection() { lock_.unlockShared(slot_); }
  SharedSection(const SharedSection&) = delete;
  SharedSection& operator=(const SharedSection&) = delete;

 private:
  ReadMostlyLock& lock_;
  ReadMostlyLock::Slot& slot_;
};

// Holds `lock` exclusively for the life of the object.
class ExclusiveSection {
 public:
  explicit ExclusiveSection(ReadMostlyLock& lock) : lock_(lock) { lock_.lockExclusive(); }
  ~ExclusiveSection() { lock_.unlockExclusive(); }
  ExclusiveSection(const ExclusiveSection&) = delete;
  ExclusiveSection& operator=(const ExclusiveSection&) = delete;

 private:
  ReadMostlyLock& lock_;
};

}  // namespace kdms
