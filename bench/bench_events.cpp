// How soon a signal arrives: SetEvent to the thread-pool callback armed on
// the event, and a ping-pong between two threads through two named events.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_threadpool_wait.h"
#include "platform/win32/win32.h"

namespace {

std::string uniqueName(const char* label) {
  return std::string("dsvc-bench-") + std::to_string(GetCurrentProcessId()) + "-" + label;
}

struct Armed {
  HANDLE event;
  std::atomic<unsigned> calls{0};
};

void CALLBACK onSignal(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT wait, TP_WAIT_RESULT) {
  auto* armed = static_cast<Armed*>(context);
  ResetEvent(armed->event);
  SetThreadpoolWait(wait, armed->event, nullptr);
  armed->calls.fetch_add(1, std::memory_order_release);
}

// SetEvent until the pool's callback has run: the dispatcher's wake-up,
// the hand-over to a pool thread and the re-arming.
void BM_SignalToPoolCallback(benchmark::State& state) {
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, uniqueName("pool").c_str()));
  Armed armed{event.get()};
  kdms::ScopedThreadpoolWait wait(CreateThreadpoolWait(&onSignal, &armed, nullptr));
  SetThreadpoolWait(wait.get(), event.get(), nullptr);
  for (auto _ : state) {
    const unsigned before = armed.calls.load(std::memory_order_acquire);
    SetEvent(event.get());
    while (armed.calls.load(std::memory_order_acquire) == before) {
    }
  }
  SetThreadpoolWait(wait.get(), nullptr, nullptr);
  WaitForThreadpoolWaitCallbacks(wait.get(), TRUE);
}
BENCHMARK(BM_SignalToPoolCallback)->UseRealTime();

// One round trip: this thread sets "ping" and waits for "pong", which a
// second thread blocked in WaitForSingleObject sets back.
void BM_PingPongBetweenThreads(benchmark::State& state) {
  kdms::ScopedHandle ping(CreateEventA(nullptr, FALSE, FALSE, uniqueName("ping").c_str()));
  kdms::ScopedHandle pong(CreateEventA(nullptr, FALSE, FALSE, uniqueName("pong").c_str()));
  std::atomic<bool> done{false};
  std::thread partner([&] {
    while (WaitForSingleObject(ping.get(), INFINITE) == WAIT_OBJECT_0 && !done.load())
      SetEvent(pong.get());
  });
  for (auto _ : state) {
    SetEvent(ping.get());
    WaitForSingleObject(pong.get(), INFINITE);
  }
  done = true;
  SetEvent(ping.get());
  partner.join();
}
BENCHMARK(BM_PingPongBetweenThreads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
