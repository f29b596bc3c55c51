// A second process for the tests of named objects, thread-pool waits and
// listeners. One command per run; it prints "ready" once its objects exist
// and, where it holds them, keeps them until its standard input closes.
//   hold-event NAME [set]   create (and set) the event, hold it
//   hold-mutex NAME [own]   create (and own) the mutex, hold it
//   signal NAME             set the event and exit
//   pulse NAME              set the event, reset it at once and exit
//   wait NAME               print "ready", wait on the event (20 s at most)
//                           and print "released" or "timeout"
//   pool-wait NAME          the same with a thread-pool wait
//   create NAME             create the event, print "created" or
//                           "failed ERROR", and exit normally either way
//   pid                     print the process id as GetCurrentProcessId says
//   exit-armed NAME         arm a listener and a raw pool wait on the event,
//                           signal it without pause from a thread, and exit
//                           from main while callbacks keep firing
//   pong A B C D N          the second player of N rounds of ping-pong on
//                           four auto-reset events (see pong below); prints
//                           "ready" first and, when a wait ends without its
//                           signal, "round I: RESULT" and exits with 4
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "platform/events/event_listener.h"
#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_threadpool_wait.h"
#include "platform/win32/win32.h"

namespace {

void ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

void holdUntilInputEnds() {
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
}

std::atomic<unsigned> g_fired{0};
// Deliberately never deleted, as the library keeps its listeners.
kdms::KEventListener* g_listener = nullptr;

void CALLBACK onSignalled(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT wait, TP_WAIT_RESULT) {
  g_fired.fetch_add(1);
  HANDLE event = static_cast<HANDLE>(context);
  ResetEvent(event);
  SetThreadpoolWait(wait, event, nullptr);
}

int exitArmed(const std::string& name) {
  // Both deliberately never closed: the process ends with them armed.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  if (event == nullptr) return 3;
  g_listener = new kdms::KEventListener(name);
  static std::string touched;
  g_listener->addCallback([] { touched = "fired"; });
  if (!g_listener->start()) return 4;
  PTP_WAIT wait = CreateThreadpoolWait(&onSignalled, event, nullptr);
  if (wait == nullptr) return 5;
  SetThreadpoolWait(wait, event, nullptr);
  std::thread([event] {
    for (;;) SetEvent(event);
  }).detach();
  while (g_fired.load() < 10) std::this_thread::yield();
  ready();
  return 0;
}

constexpr DWORD kWaitLimitMs = 20000;

std::mutex g_releasedMutex;
std::condition_variable g_releasedChanged;
bool g_released = false;

void CALLBACK onReleased(PTP_CALLBACK_INSTANCE, PVOID, PTP_WAIT, TP_WAIT_RESULT result) {
  if (result != WAIT_OBJECT_0) return;
  std::lock_guard<std::mutex> lock(g_releasedMutex);
  g_released = true;
  g_releasedChanged.notify_all();
}

// Waits on the event as `command` says; 0 once it printed the outcome.
int waitOnce(const std::string& command, const std::string& name) {
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  if (!event) return 3;
  bool released = false;
  if (command == "wait") {
    ready();
    released = WaitForSingleObject(event.get(), kWaitLimitMs) == WAIT_OBJECT_0;
  } else {
    kdms::ScopedThreadpoolWait wait(CreateThreadpoolWait(&onReleased, nullptr, nullptr));
    if (!wait) return 5;
    SetThreadpoolWait(wait.get(), event.get(), nullptr);
    ready();
    std::unique_lock<std::mutex> lock(g_releasedMutex);
    released = g_releasedChanged.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs),
                                          [] { return g_released; });
    lock.unlock();
    SetThreadpoolWait(wait.get(), nullptr, nullptr);
    WaitForThreadpoolWaitCallbacks(wait.get(), TRUE);
  }
  std::printf(released ? "released\n" : "timeout\n");
  std::fflush(stdout);
  return 0;
}

// The second player of the ping-pong of the event tests. Even rounds:
// wait for A (up to a minute), set B. Odd rounds: set C, then wait for D
// with only ten seconds' patience, which a wait of the first player that
// slept through its wake-up runs out of.
int pong(char** names, int rounds) {
  HANDLE events[4] = {};
  kdms::ScopedHandle owned[4];
  for (int i = 0; i < 4; ++i) {
    owned[i].reset(CreateEventA(nullptr, FALSE, FALSE, names[i]));
    if (!owned[i]) return 3;
    events[i] = owned[i].get();
  }
  ready();
  for (int round = 0; round < rounds; ++round) {
    const bool even = round % 2 == 0;
    if (!even) SetEvent(events[2]);
    const DWORD result = WaitForSingleObject(even ? events[0] : events[3], even ? 60000 : 10000);
    if (result != WAIT_OBJECT_0) {
      std::printf("round %d: %lu\n", round, static_cast<unsigned long>(result));
      return 4;
    }
    if (even) SetEvent(events[1]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  const std::string name = argc > 2 ? argv[2] : "";
  const std::string option = argc > 3 ? argv[3] : "";
  if (command == "hold-event") {
    kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
    if (!event) return 3;
    if (option == "set") SetEvent(event.get());
    ready();
    holdUntilInputEnds();
    return 0;
  }
  if (command == "hold-mutex") {
    kdms::ScopedHandle mutex(CreateMutexA(nullptr, option == "own" ? TRUE : FALSE, name.c_str()));
    if (!mutex) return 3;
    ready();
    holdUntilInputEnds();
    return 0;
  }
  if (command == "signal") {
    kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
    if (!event || !SetEvent(event.get())) return 3;
    return 0;
  }
  if (command == "pulse") {
    kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
    if (!event || !SetEvent(event.get()) || !ResetEvent(event.get())) return 3;
    return 0;
  }
  if (command == "wait" || command == "pool-wait") return waitOnce(command, name);
  if (command == "create") {
    const kdms::ScopedEvent event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
    if (!event)
      std::printf("failed %lu\n", static_cast<unsigned long>(GetLastError()));
    else
      std::printf("created\n");
    std::fflush(stdout);
    return 0;
  }
  if (command == "pid") {
    std::printf("%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    return 0;
  }
  if (command == "exit-armed") return exitArmed(name);
  if (command == "pong" && argc == 7) return pong(argv + 2, std::atoi(argv[6]));
  return 2;
}
