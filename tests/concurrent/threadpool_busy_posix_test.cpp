// The layer's thread pool when every one of its threads is busy: a
// callback then waits in the queue, and cancelling pending callbacks must
// drop it there rather than wait for a thread to come free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_threadpool_wait.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"

namespace {

using concurrenttest::Counter;
using concurrenttest::Gate;
using kdms::ScopedHandle;
using kdms::ScopedThreadpoolWait;

// The most threads the layer's pool runs at once.
constexpr int kPoolThreads = 64;

struct Blocker {
  Counter* entered = nullptr;
  Gate* gate = nullptr;
  std::atomic<bool> ran{false};
};

void CALLBACK block(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT) {
  auto* blocker = static_cast<Blocker*>(context);
  blocker->ran = true;
  blocker->entered->bump();
  blocker->gate->waitOpen();
}

class BusyPool : public concurrenttest::IsolatedObjects {};

TEST_F(BusyPool, CancellingPendingCallbacksDropsAQueuedOneWhileEveryThreadIsBusy) {
  // One wait more than the pool has threads, all on one event: one set
  // queues them all, and one of them finds no thread.
  ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  Counter entered;
  Gate gate;
  std::vector<std::unique_ptr<Blocker>> blockers;
  std::vector<ScopedThreadpoolWait> waits;
  for (int i = 0; i <= kPoolThreads; ++i) {
    blockers.push_back(std::make_unique<Blocker>());
    blockers.back()->entered = &entered;
    blockers.back()->gate = &gate;
    waits.emplace_back(CreateThreadpoolWait(&block, blockers.back().get(), nullptr));
    ASSERT_TRUE(waits.back().get() != nullptr);
    SetThreadpoolWait(waits.back().get(), event.get(), nullptr);
  }
  ASSERT_TRUE(SetEvent(event.get()));
  ASSERT_TRUE(entered.waitFor(kPoolThreads)) << "the pool did not run its threads' worth";

  int queued = -1;
  for (int i = 0; i <= kPoolThreads; ++i)
    if (!blockers[static_cast<size_t>(i)]->ran) queued = i;
  ASSERT_GE(queued, 0) << "every callback runs: the pool has more than " << kPoolThreads
                       << " threads";
  // On a thread of its own: a wait that does not drop the queued callback
  // would wait for a pool thread, and those wait for the gate.
  auto cancelled = std::async(std::launch::async, [&] {
    WaitForThreadpoolWaitCallbacks(waits[static_cast<size_t>(queued)].get(), TRUE);
  });
  const bool returned =
      cancelled.wait_for(concurrenttest::kPatience) == std::future_status::ready;
  EXPECT_TRUE(returned) << "cancelling waited for a busy pool";
  gate.open();
  cancelled.wait();
  for (ScopedThreadpoolWait& wait : waits) WaitForThreadpoolWaitCallbacks(wait.get(), FALSE);
  EXPECT_FALSE(blockers[static_cast<size_t>(queued)]->ran) << "the dropped callback ran";
  EXPECT_EQ(entered.value(), kPoolThreads);
  waits.clear();
}

}  // namespace
