// The wait center: one wait per (owner, handle), arming, cancelling from
// any thread and from inside the callback, and no callback once a pair is
// unregistered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ios>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrent/wait_center.h"
#include "platform/concurrent/windows_wait.h"
#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_threadpool_wait.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"

namespace {

using concurrenttest::Counter;
using concurrenttest::Gate;
using kconcurrent::WaitCenter;
using kdms::ScopedHandle;

TEST(WaitKeyHash, IsFnv1aOfEachPointerCombined) {
  // Known answers for little-endian pointers, worked out apart from the code
  // with the FNV-1a constants, for both pointer widths the library is built for.
  struct Case {
    uintptr_t owner;
    uintptr_t handle;
    uint32_t hash64;
    uint32_t hash32;
  };
  const Case cases[] = {
      {0x0, 0x0, 0xac2393afu, 0xdcbe1f3fu},
      {0x1000, 0x2000, 0x1b91803fu, 0x0df27c8fu},
      {0x2000, 0x1000, 0x8b9a53afu, 0x9239debfu},
      {0x12345678, 0xdeadbee0, 0x5ec74a4du, 0x4947b09du},
      {0xdeadbee0, 0x12345678, 0x5e2dd5e6u, 0x33d8bc86u},
  };
  static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "known answers cover 32 and 64 bits");
  for (const Case& c : cases) {
    const uint32_t expected = sizeof(void*) == 8 ? c.hash64 : c.hash32;
    EXPECT_EQ(kconcurrent::waitKeyHash(reinterpret_cast<const void*>(c.owner),
                                       reinterpret_cast<const void*>(c.handle)),
              expected)
        << std::hex << c.owner << ", " << c.handle;
  }

  int owner = 0, handle = 0;
  EXPECT_NE(kconcurrent::waitKeyHash(&owner, &handle), kconcurrent::waitKeyHash(&handle, &owner));
}

class WaitCenterTest : public concurrenttest::IsolatedObjects {
 protected:
  ScopedHandle newEvent() {
    return ScopedHandle(CreateEventA(nullptr, TRUE, FALSE,
                                     concurrenttest::freshName("center").c_str()));
  }
  // Counts each call and resets the event, as a listener does.
  static kconcurrent::WaitCallback counting(Counter& counter) {
    return [&counter](void* handle, uint32_t) {
      ResetEvent(handle);
      counter.bump();
    };
  }

  WaitCenter center_;
  int owner_ = 0, otherOwner_ = 0;
};

TEST_F(WaitCenterTest, ASecondRegistrationOfAPairIsRefusedAndTheFirstKeepsWorking) {
  ScopedHandle event = newEvent();
  Counter first, second;
  ASSERT_TRUE(center_.registerWait(&owner_, event.get(), counting(first)));
  EXPECT_FALSE(center_.registerWait(&owner_, event.get(), counting(second)));
  for (int round = 1; round <= 3; ++round) {
    SetEvent(event.get());
    ASSERT_TRUE(first.waitFor(round)) << "round " << round;
  }
  center_.unregisterWait(&owner_, event.get());
  EXPECT_EQ(second.value(), 0);
  EXPECT_TRUE(center_.isEmpty());
}

TEST_F(WaitCenterTest, PairsAreKeptApartByOwnerAndByHandle) {
  ScopedHandle a = newEvent(), b = newEvent();
  Counter ownerA, ownerB, otherA;
  // Neither wait on `a` resets it, so that one cannot hide the signal from
  // the other.
  ASSERT_TRUE(center_.registerWait(&owner_, a.get(), [&ownerA](void*, uint32_t) {
    ownerA.bump();
  }));
  ASSERT_TRUE(center_.registerWait(&owner_, b.get(), counting(ownerB)));
  ASSERT_TRUE(center_.registerWait(&otherOwner_, a.get(), [&otherA](void*, uint32_t) {
    otherA.bump();
  }));
  SetEvent(b.get());
  ASSERT_TRUE(ownerB.waitFor(1));
  center_.unregisterWait(&otherOwner_, b.get());  // unknown pair: nothing
  center_.unregisterWait(&owner_, b.get());
  SetEvent(a.get());
  EXPECT_TRUE(ownerA.waitFor(1));
  EXPECT_TRUE(otherA.waitFor(1));
  EXPECT_FALSE(center_.isEmpty());
  center_.unregisterWait(&owner_, a.get());
  center_.unregisterWait(&otherOwner_, a.get());
  EXPECT_TRUE(center_.isEmpty());
}

TEST_F(WaitCenterTest, UnregisteringFromInsideTheCallbackEndsTheWait) {
  ScopedHandle event = newEvent();
  Counter calls, witness;
  ASSERT_TRUE(center_.registerWait(&owner_, event.get(), [&](void* handle, uint32_t) {
    ResetEvent(handle);
    center_.unregisterWait(&owner_, handle);
    calls.bump();
  }));
  SetEvent(event.get());
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_TRUE(center_.isEmpty());
  // A later signal reaches a witness but not the unregistered wait.
  ASSERT_TRUE(center_.registerWait(&otherOwner_, event.get(), counting(witness)));
  SetEvent(event.get());
  ASSERT_TRUE(witness.waitFor(1));
  center_.unregisterWait(&otherOwner_, event.get());
  EXPECT_EQ(calls.value(), 1);
}

// A time-out's call runs with the wait armed again, so a signal meanwhile
// calls back at once on another thread; unregistering from inside the
// first call still returns only once that other call has.
TEST_F(WaitCenterTest, ATimeOutsCallRunsArmedAndUnregisteringFromItWaitsForTheOtherCall) {
  ScopedHandle event = newEvent();
  std::atomic<int> signalCalls{0};
  std::atomic<bool> otherStarted{false}, otherEnded{false}, endedBeforeReturn{false};
  Counter timeOuts;
  ASSERT_TRUE(center_.registerTimedWait(
      &owner_, event.get(), [&](void* handle, uint32_t result) -> uint32_t {
        if (result == WAIT_TIMEOUT) {
          SetEvent(handle);
          const auto until = std::chrono::steady_clock::now() + concurrenttest::kPatience;
          while (!otherStarted.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          center_.unregisterWait(&owner_, handle);
          endedBeforeReturn = otherEnded.load();
          timeOuts.bump();
          return kconcurrent::kNoTimeOut;
        }
        ResetEvent(handle);
        if (signalCalls.fetch_add(1) == 0) return 10;
        otherStarted = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        otherEnded = true;
        return kconcurrent::kNoTimeOut;
      }));
  SetEvent(event.get());
  ASSERT_TRUE(timeOuts.waitFor(1));
  EXPECT_TRUE(otherStarted.load()) << "the signal during the time-out's call waited for it";
  EXPECT_TRUE(endedBeforeReturn.load()) << "unregistering returned while another call ran";
  EXPECT_TRUE(center_.isEmpty());
}

TEST_F(WaitCenterTest, NoCallbackStartsAfterUnregisterReturns) {
  ScopedHandle event = newEvent();
  std::atomic<bool> stopSignalling{false};
  std::thread signaller([&] {
    while (!stopSignalling.load()) SetEvent(event.get());
  });
  for (int round = 0; round < 20; ++round) {
    Counter calls;
    auto unregistered = std::make_shared<std::atomic<bool>>(false);
    auto lateCalls = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(center_.registerWait(&owner_, event.get(),
                                     [&calls, unregistered, lateCalls](void* handle, uint32_t) {
                                       if (unregistered->load()) lateCalls->fetch_add(1);
                                       ResetEvent(handle);
                                       calls.bump();
                                     }));
    ASSERT_TRUE(calls.waitFor(3)) << "round " << round;
    center_.unregisterWait(&owner_, event.get());
    unregistered->store(true);
    const int seen = calls.value();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(lateCalls->load(), 0) << "round " << round;
    EXPECT_EQ(calls.value(), seen) << "round " << round;
  }
  stopSignalling = true;
  signaller.join();
}

// A pool whose waits record what is done to them, and whose arming can be
// held, to stop a registration between storing its pair and arming it.
class HeldPool : public kconcurrent::IWaitThreadPool {
 public:
  struct Record {
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(const char* call) {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(call);
    }
  };
  class HeldWait : public kconcurrent::IWait {
   public:
    HeldWait(Record& record, Gate& armed, Gate& proceed)
        : record_(record), armed_(armed), proceed_(proceed) {}
    ~HeldWait() override { record_.add("destroyed"); }
    void arm() override {
      armed_.open();
      proceed_.waitOpen();
      record_.add("arm");
    }
    void cancel() override { record_.add("cancel"); }

   private:
    Record& record_;
    Gate& armed_;
    Gate& proceed_;
  };
  std::unique_ptr<kconcurrent::IWait> createWait(void*, kconcurrent::WaitCallback) override {
    return std::make_unique<HeldWait>(record, armed, proceed);
  }
  std::unique_ptr<kconcurrent::IWait> createTimedWait(void*,
                                                      kconcurrent::TimedWaitCallback) override {
    return std::make_unique<HeldWait>(record, armed, proceed);
  }
  Record record;
  Gate armed, proceed;
};

// registerWait stores the pair before it arms it: an unregisterWait in
// between returns at once, and the wait armed afterwards must still be
// cancelled before the center lets it go.
TEST(WaitCenterRace, AnUnregisterBeforeTheArmingStillEndsTheWait) {
  HeldPool pool;
  WaitCenter center(pool);
  int owner = 0, handle = 0;
  bool registered = false;
  std::thread registering(
      [&] { registered = center.registerWait(&owner, &handle, [](void*, uint32_t) {}); });
  ASSERT_TRUE(pool.armed.waitOpen());
  center.unregisterWait(&owner, &handle);
  EXPECT_TRUE(center.isEmpty());
  pool.proceed.open();
  registering.join();
  EXPECT_TRUE(registered);
  std::lock_guard<std::mutex> lock(pool.record.mutex);
  const std::vector<std::string>& calls = pool.record.calls;
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.back(), "destroyed");
  EXPECT_EQ(calls[calls.size() - 2], "cancel") << "the wait was let go while armed";
  EXPECT_LT(std::find(calls.begin(), calls.end(), "cancel") - calls.begin(),
            std::find(calls.begin(), calls.end(), "arm") - calls.begin())
      << "unregisterWait returned before it cancelled the wait";
}

TEST_F(WaitCenterTest, DestroyingTheCenterCancelsEveryWait) {
  ScopedHandle event = newEvent();
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  auto late = std::make_shared<std::atomic<int>>(0);
  Counter calls;
  {
    WaitCenter own;
    ASSERT_TRUE(own.registerWait(&owner_, event.get(),
                                 [&calls, destroyed, late](void* handle, uint32_t) {
                                   if (destroyed->load()) late->fetch_add(1);
                                   ResetEvent(handle);
                                   calls.bump();
                                 }));
    SetEvent(event.get());
    ASSERT_TRUE(calls.waitFor(1));
  }
  destroyed->store(true);
  // A witness proves the signal went out after the center had gone.
  Counter witness;
  ASSERT_TRUE(center_.registerWait(&otherOwner_, event.get(), counting(witness)));
  SetEvent(event.get());
  ASSERT_TRUE(witness.waitFor(1));
  center_.unregisterWait(&otherOwner_, event.get());
  EXPECT_EQ(late->load(), 0);
  EXPECT_EQ(calls.value(), 1);
}

TEST_F(WaitCenterTest, TheProcessWideCenterIsOne) {
  EXPECT_EQ(WaitCenter::instance(), WaitCenter::instance());
  EXPECT_NE(WaitCenter::instance(), nullptr);
}

// The pool's wait for `wrapper`, as the pool passes it to the callback;
// never armed on a handle. Declared after its wrapper, it closes first.
kdms::ScopedThreadpoolWait boundWait(kconcurrent::UserCallbackWrapper& wrapper) {
  kdms::ScopedThreadpoolWait wait(
      CreateThreadpoolWait(&kconcurrent::WindowsWait::poolCallback, &wrapper, nullptr));
  wrapper.bindWait(wait.get());
  return wait;
}

TEST(WindowsWaitCallback, ReturnsQuietlyWhenItsWrapperIsGoneOrEmpty) {
  bool called = false;
  // Not owned by a shared pointer: no strong reference can be taken.
  kconcurrent::UserCallbackWrapper unowned(nullptr, [&called](void*, uint32_t) { called = true; });
  const kdms::ScopedThreadpoolWait unownedWait = boundWait(unowned);
  ASSERT_TRUE(unownedWait);
  kconcurrent::WindowsWait::poolCallback(nullptr, &unowned, unownedWait.get(), WAIT_OBJECT_0);
  EXPECT_FALSE(called);

  auto empty = std::make_shared<kconcurrent::UserCallbackWrapper>(nullptr,
                                                                  kconcurrent::WaitCallback());
  const kdms::ScopedThreadpoolWait emptyWait = boundWait(*empty);
  empty->active = true;
  kconcurrent::WindowsWait::poolCallback(nullptr, empty.get(), emptyWait.get(), WAIT_OBJECT_0);

  auto throwing = std::make_shared<kconcurrent::UserCallbackWrapper>(
      nullptr, [](void*, uint32_t) { throw std::runtime_error("from the callback"); });
  const kdms::ScopedThreadpoolWait throwingWait = boundWait(*throwing);
  throwing->active = true;
  EXPECT_NO_THROW(kconcurrent::WindowsWait::poolCallback(nullptr, throwing.get(),
                                                         throwingWait.get(), WAIT_OBJECT_0));
  EXPECT_FALSE(throwing->callsBackOnThisThread());
}

// A wrapper bound to no wait is called, and nothing is armed: the system's
// SetThreadpoolWait faults on a null wait.
TEST(WindowsWaitCallback, ACallWithoutAWaitArmsNothing) {
  int calls = 0;
  auto unbound = std::make_shared<kconcurrent::UserCallbackWrapper>(
      nullptr, [&calls](void*, uint32_t) { ++calls; });
  unbound->active = true;
  kconcurrent::WindowsWait::poolCallback(nullptr, unbound.get(), nullptr, WAIT_OBJECT_0);
  EXPECT_EQ(calls, 1);
}

// The pool may deliver a signal it saw while the wait was being cancelled
// after the cancel and the close have returned.
TEST(WindowsWaitCallback, ALateCallAfterCancelOrDestructionDoesNothing) {
  int calls = 0;
  auto wrapper = std::make_shared<kconcurrent::UserCallbackWrapper>(
      nullptr, [&calls](void*, uint32_t) { ++calls; });
  const kdms::ScopedThreadpoolWait wait = boundWait(*wrapper);
  ASSERT_TRUE(wait);
  wrapper->active = true;
  kconcurrent::WindowsWait::poolCallback(nullptr, wrapper.get(), wait.get(), WAIT_OBJECT_0);
  ASSERT_EQ(calls, 1) << "an armed wrapper is called";

  wrapper->active = false;
  kconcurrent::WindowsWait::poolCallback(nullptr, wrapper.get(), wait.get(), WAIT_OBJECT_0);
  EXPECT_EQ(calls, 1) << "cancelled";

  const void* gone = wrapper.get();
  wrapper.reset();
  kconcurrent::WindowsWait::poolCallback(nullptr, const_cast<void*>(gone), wait.get(),
                                         WAIT_OBJECT_0);
  EXPECT_EQ(calls, 1) << "destroyed";

  // The same address reused by the wrapper of another wait.
  auto other = std::make_shared<kconcurrent::UserCallbackWrapper>(
      nullptr, [&calls](void*, uint32_t) { ++calls; });
  other->active = true;
  other->bindWait(reinterpret_cast<PTP_WAIT>(&calls));
  kconcurrent::WindowsWait::poolCallback(nullptr, other.get(), wait.get(), WAIT_OBJECT_0);
  EXPECT_EQ(calls, 1) << "a call for another wait";
}

}  // namespace
