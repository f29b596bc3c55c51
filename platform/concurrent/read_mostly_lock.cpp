#include "platform/concurrent/read_mostly_lock.h"

#include "platform/win32/win32.h"

namespace kdms {
namespace {

// About a microsecond of spinning: longer than a typical exclusive
// section, far shorter than a time slice.
constexpr int kSpinsBeforeYield = 64;

// Waits until `done` holds, spinning first, then yielding the processor.
template <typename Done>
void waitUntil(Done done) {
  for (int spins = 0; !done(); ++spins) {
    if (spins < kSpinsBeforeYield)
      YieldProcessor();
    else
      SwitchToThread();
  }
}

}  // namespace

// Every operation that orders a reader against a writer is sequentially
// consistent: a reader counts itself and then looks for a writer, a
// writer announces itself and then looks for readers, and at least one of
// the two must see the other.
ReadMostlyLock::Slot& ReadMostlyLock::lockShared() {
  for (;;) {
    Slot& slot = slots_[GetCurrentProcessorNumber() % kSlots];
    slot.readers_.fetch_add(1, std::memory_order_seq_cst);
    if (writer_.load(std::memory_order_seq_cst) == 0) return slot;
    slot.readers_.fetch_sub(1, std::memory_order_release);
    waitUntil([this] { return writer_.load(std::memory_order_seq_cst) == 0; });
  }
}

void ReadMostlyLock::unlockShared(Slot& slot) {
  slot.readers_.fetch_sub(1, std::memory_order_release);
}

void ReadMostlyLock::lockExclusive() {
  waitUntil([this] {
    uint32_t none = 0;
    return writer_.compare_exchange_weak(none, 1, std::memory_order_seq_cst);
  });
  for (Slot& slot : slots_)
    waitUntil([&slot] { return slot.readers_.load(std::memory_order_seq_cst) == 0; });
}

void ReadMostlyLock::unlockExclusive() { writer_.store(0, std::memory_order_release); }

}  // namespace kdms
