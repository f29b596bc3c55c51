#include "platform/win32/posix/threadpool.h"

#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/sync.h"
#include "platform/win32/posix/internal/lost_signals.h"
#include "platform/win32/posix/internal/sync_object.h"
#include "platform/win32/posix/internal/system_calls.h"

namespace {
using Clock = std::chrono::steady_clock;
struct Dispatcher;
}  // namespace

struct TpCallbackInstanceObject {
  PTP_WAIT wait;
};

// Everything but the callback and its context is guarded by the pool's
// mutex.
struct TpWaitObject {
  TpWaitObject(PTP_WAIT_CALLBACK function, PVOID data) : callback(function), context(data) {}

  const PTP_WAIT_CALLBACK callback;
  const PVOID context;
  std::shared_ptr<win32posix::SyncObject> event;  // set while armed
  // The event's futex word when the wait was armed: a manual-reset event
  // set since then fires the wait, even if reset again meanwhile.
  uint32_t armedGeneration = 0;
  Dispatcher* dispatcher = nullptr;                // the one watching it, while armed
  bool hasDeadline = false;
  Clock::time_point deadline;
  // Signals lost on purpose (internal/lost_signals.h): until `inPlaceAt`
  // the wait sees nothing but its deadline, and then only the state.
  bool outOfPlace = false;
  Clock::time_point inPlaceAt;
  int queued = 0;   // callbacks waiting for a pool thread
  int running = 0;  // callbacks running now
  // Each queued callback's number, in the order queued; the numbers of the
  // running ones. A wait for callbacks waits only for those numbered
  // before it began, as Windows does.
  uint64_t nextTicket = 0;
  std::vector<uint64_t> runningTickets;
  bool closed = false;
};

namespace {

// A pool thread gets the stack a Windows pool thread has by default.
// Code built with a sanitizer needs several times the stack per call, so
// there the stack grows by the same factor and allows about the same depth.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSanitizerStackFactor = 4;
#else
constexpr size_t kSanitizerStackFactor = 1;
#endif
constexpr size_t kThreadStackSize = (size_t{1} << 20) * kSanitizerStackFactor;
// One entry of each dispatcher's vectored futex wait is its own word.
constexpr size_t kWaitsPerDispatcher = FUTEX_WAITV_MAX - 1;
constexpr int kMaxWorkers = 64;

// Watches up to kWaitsPerDispatcher armed waits with one blocking call.
struct Dispatcher {
  // Bumped (and woken) whenever the set of waits changes.
  std::atomic<uint32_t> control{0};
  std::vector<PTP_WAIT> waits;
};

struct Job {
  PTP_WAIT wait;
  TP_WAIT_RESULT result;
  uint64_t ticket;
};

// The callbacks the calling thread is running now (more than one when a
// callback waits on nothing but runs another's code; normally 0 or 1).
thread_local int t_callbacksHere = 0;

struct Pool {
  std::mutex mutex;
  std::condition_variable work;     // a job was queued, or the pool stops
  std::condition_variable settled;  // a callback ended or was dropped
  std::deque<Job> jobs;
  std::vector<std::unique_ptr<Dispatcher>> dispatchers;
  std::vector<pthread_t> threads;
  // Every wait not yet freed. A host may exit without closing its waits;
  // they stay the pool's to answer for, and reachable from it.
  std::unordered_set<PTP_WAIT> waits;
  int workers = 0;
  int idleWorkers = 0;
  int runningCallbacks = 0;
  bool stopping = false;
};

void stopPool();

// Built on first use and deliberately never deleted: static destructors of
// the host may still close waits after the pool has stopped at exit.
Pool& pool() {
  static Pool* const instance = [] {
    auto* made = new Pool;
    std::atexit(stopPool);
    return made;
  }();
  return *instance;
}

void wake(Dispatcher& dispatcher) {
  dispatcher.control.fetch_add(1);
  win32posix::sys::futex(reinterpret_cast<uint32_t*>(&dispatcher.control), FUTEX_WAKE_PRIVATE, 1,
                         nullptr);
}

bool startThread(Pool& p, void* (*body)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kThreadStackSize);
  // Asynchronous signals stay with the host's threads.
  sigset_t blocked, previous;
  sigfillset(&blocked);
  for (int kept : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
    sigdelset(&blocked, kept);
  pthread_sigmask(SIG_SETMASK, &blocked, &previous);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, body, argument) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  if (started) p.threads.push_back(thread);
  return started;
}

void* workerMain(void*);
void* dispatcherMain(void* argument);

void freeIfDoneLocked(PTP_WAIT wait) {
  if (!wait->closed || wait->running != 0 || wait->queued != 0) return;
  pool().waits.erase(wait);
  delete wait;
}

void queueLocked(Pool& p, PTP_WAIT wait, TP_WAIT_RESULT result) {
  p.jobs.push_back({wait, result, wait->nextTicket++});
  ++wait->queued;
  if (p.jobs.size() > static_cast<size_t>(p.idleWorkers) && p.workers < kMaxWorkers &&
      startThread(p, workerMain, &p))
    ++p.workers;
  p.work.notify_one();
}

void dropQueuedLocked(Pool& p, PTP_WAIT wait) {
  if (wait->queued == 0) return;
  p.jobs.erase(std::remove_if(p.jobs.begin(), p.jobs.end(),
                              [wait](const Job& job) { return job.wait == wait; }),
               p.jobs.end());
  wait->queued = 0;
  p.settled.notify_all();
}

// The event the wait watched, for the caller to release outside the lock.
std::shared_ptr<win32posix::SyncObject> disarmLocked(PTP_WAIT wait) {
  Dispatcher* dispatcher = std::exchange(wait->dispatcher, nullptr);
  if (dispatcher != nullptr) {
    auto& waits = dispatcher->waits;
    waits.erase(std::remove(waits.begin(), waits.end(), wait), waits.end());
    wake(*dispatcher);
  }
  wait->hasDeadline = false;
  wait->outOfPlace = false;
  return std::move(wait->event);
}

void armLocked(Pool& p, PTP_WAIT wait, std::shared_ptr<win32posix::SyncObject> event,
               uint32_t generation, const Clock::time_point* deadline) {
  Dispatcher* chosen = nullptr;
  for (auto& dispatcher : p.dispatchers) {
    if (dispatcher->waits.size() < kWaitsPerDispatcher) {
      chosen = dispatcher.get();
      break;
    }
  }
  if (chosen == nullptr) {
    auto made = std::make_unique<Dispatcher>();
    if (!startThread(p, dispatcherMain, made.get())) return;
    chosen = made.get();
    p.dispatchers.push_back(std::move(made));
  }
  wait->event = std::move(event);
  wait->armedGeneration = generation;
  wait->hasDeadline = deadline != nullptr;
  if (deadline != nullptr) wait->deadline = *deadline;
  // Armed again with a time-out: after a signal was handled.
  wait->outOfPlace = deadline != nullptr && win32posix::lostsignals::enabled();
  if (wait->outOfPlace) wait->inPlaceAt = Clock::now() + win32posix::lostsignals::outOfPlaceFor();
  wait->dispatcher = chosen;
  chosen->waits.push_back(wait);
  wake(*chosen);
}

void* workerMain(void* argument) {
  Pool& p = *static_cast<Pool*>(argument);
  std::unique_lock<std::mutex> lock(p.mutex);
  for (;;) {
    while (p.jobs.empty() && !p.stopping) {
      ++p.idleWorkers;
      p.work.wait(lock);
      --p.idleWorkers;
    }
    if (p.stopping) break;
    const Job job = p.jobs.front();
    p.jobs.pop_front();
    PTP_WAIT wait = job.wait;
    --wait->queued;
    ++wait->running;
    wait->runningTickets.push_back(job.ticket);
    ++p.runningCallbacks;
    lock.unlock();
    TpCallbackInstanceObject instance{wait};
    ++t_callbacksHere;
    wait->callback(&instance, wait->context, wait, job.result);
    --t_callbacksHere;
    lock.lock();
    --wait->running;
    auto& tickets = wait->runningTickets;
    tickets.erase(std::find(tickets.begin(), tickets.end(), job.ticket));
    --p.runningCallbacks;
    p.settled.notify_all();
    freeIfDoneLocked(wait);
  }
  --p.workers;
  return nullptr;
}

timespec toTimespec(Clock::time_point when) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  timespec result{};
  result.tv_sec = static_cast<time_t>(since.count() / 1000000000);
  result.tv_nsec = static_cast<long>(since.count() % 1000000000);
  return result;
}

// Without futex_waitv (Linux before 5.16, or a seccomp filter that does
// not know it) nothing can sleep on many words at once: sleep on our own
// word only, and look at the events again after a short while.
void lookAgainShortly(Dispatcher& dispatcher, uint64_t seen) {
  timespec pause{};
  pause.tv_nsec = 5 * 1000 * 1000;
  win32posix::sys::futex(reinterpret_cast<uint32_t*>(&dispatcher.control), FUTEX_WAIT_PRIVATE,
                         static_cast<uint32_t>(seen), &pause);
}

void* dispatcherMain(void* argument) {
  Dispatcher& dispatcher = *static_cast<Dispatcher*>(argument);
  Pool& p = pool();
  std::vector<futex_waitv> entries;
  std::vector<std::shared_ptr<win32posix::SyncObject>> fired;
  std::unique_lock<std::mutex> lock(p.mutex);
  while (!p.stopping) {
    entries.clear();
    const Clock::time_point now = Clock::now();
    bool hasDeadline = false;
    Clock::time_point earliest = Clock::time_point::max();
    // With signals lost on purpose, one signal per look, as one blocking
    // call for many waits returns for one of them.
    bool signalled = false;
    int missed = 0;  // sets that waits coming into place missed
    for (size_t i = 0; i < dispatcher.waits.size();) {
      PTP_WAIT wait = dispatcher.waits[i];
      std::atomic<uint32_t>* word = wait->event->changeWord();
      // Read the word before testing the state: a signal after the test
      // changes the word, and the futex then does not sleep.
      const uint32_t seen = word->load();
      bool inPlace = true;
      if (wait->outOfPlace) {
        inPlace = wait->inPlaceAt <= now;
        // Coming into place, the wait begins now: a set reset meanwhile
        // is gone for it.
        if (inPlace) {
          wait->outOfPlace = false;
          if (wait->event->missedSet(wait->armedGeneration, seen)) ++missed;
          wait->armedGeneration = seen;
        }
      }
      TP_WAIT_RESULT result = WAIT_OBJECT_0;
      bool fire = inPlace && !signalled && wait->event->satisfiesWait(wait->armedGeneration, seen);
      if (!fire && wait->hasDeadline && wait->deadline <= now) {
        fire = true;
        result = WAIT_TIMEOUT;
      }
      if (fire) {
        dispatcher.waits[i] = dispatcher.waits.back();
        dispatcher.waits.pop_back();
        wait->dispatcher = nullptr;
        wait->hasDeadline = false;
        wait->outOfPlace = false;
        fired.push_back(std::move(wait->event));
        queueLocked(p, wait, result);
        signalled = signalled || (result == WAIT_OBJECT_0 && win32posix::lostsignals::enabled());
        continue;
      }
      if (inPlace) {
        futex_waitv entry{};
        entry.val = seen;
        entry.uaddr = reinterpret_cast<uintptr_t>(word);
        entry.flags = FUTEX_32;
        entries.push_back(entry);
      } else {
        hasDeadline = true;
        earliest = std::min(earliest, wait->inPlaceAt);
      }
      if (wait->hasDeadline) {
        hasDeadline = true;
        earliest = std::min(earliest, wait->deadline);
      }
      ++i;
    }
    if (signalled) {
      // The other waits are out of place until the call is made again.
      const Clock::time_point back = now + win32posix::lostsignals::outOfPlaceFor();
      for (PTP_WAIT other : dispatcher.waits) {
        if (other->outOfPlace && other->inPlaceAt >= back) continue;
        other->outOfPlace = true;
        other->inPlaceAt = back;
      }
    }
    if (!fired.empty() || missed > 0) {
      // Releasing an event may close its file: never under the lock.
      lock.unlock();
      fired.clear();
      for (; missed > 0; --missed) win32posix::lostsignals::noteLost();
      lock.lock();
      continue;
    }
    futex_waitv own{};
    own.val = dispatcher.control.load();
    own.uaddr = reinterpret_cast<uintptr_t>(&dispatcher.control);
    own.flags = FUTEX_32 | FUTEX_PRIVATE_FLAG;
    entries.push_back(own);
    const timespec until = toTimespec(earliest);
    lock.unlock();
    // Returns when a word changed or is woken, at the deadline, or at once
    // when a watched event went away meanwhile (its wait was disarmed, and
    // our own word changed with it).
    const long waited = win32posix::sys::futex_waitv(entries.data(),
                                                     static_cast<unsigned>(entries.size()), 0u,
                                                     hasDeadline ? &until : nullptr,
                                                     CLOCK_MONOTONIC);
    if (waited < 0 && (errno == ENOSYS || errno == EPERM)) lookAgainShortly(dispatcher, own.val);
    lock.lock();
  }
  return nullptr;
}

// At exit or unload: start no more callbacks, wait for running ones (but
// those of the exiting thread itself), and end the pool's threads, which
// run this module's code.
void stopPool() {
  Pool& p = pool();
  std::vector<pthread_t> threads;
  {
    std::unique_lock<std::mutex> lock(p.mutex);
    if (p.stopping) return;
    p.stopping = true;
    std::vector<PTP_WAIT> dropped;
    for (const Job& job : p.jobs) {
      --job.wait->queued;
      dropped.push_back(job.wait);
    }
    p.jobs.clear();
    std::sort(dropped.begin(), dropped.end());
    dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
    for (PTP_WAIT wait : dropped) freeIfDoneLocked(wait);
    for (auto& dispatcher : p.dispatchers) wake(*dispatcher);
    p.work.notify_all();
    p.settled.wait(lock, [&p] { return p.runningCallbacks <= t_callbacksHere; });
    threads.swap(p.threads);
  }
  const pthread_t self = pthread_self();
  for (pthread_t thread : threads) {
    if (pthread_equal(thread, self))
      pthread_detach(thread);
    else
      pthread_join(thread, nullptr);
  }
}

// FILETIME: negative is relative in 100 ns units, otherwise an absolute
// system time in 100 ns units since 1601.
Clock::time_point deadlineOf(const FILETIME& timeout) {
  const auto value = static_cast<int64_t>((static_cast<uint64_t>(timeout.dwHighDateTime) << 32) |
                                          timeout.dwLowDateTime);
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  if (value < 0) return Clock::now() + std::chrono::duration_cast<Clock::duration>(Ticks(-value));
  constexpr int64_t kUnixEpochIn1601Ticks = 116444736000000000;
  const auto sinceUnix = Ticks(value - kUnixEpochIn1601Ticks);
  const auto fromNow =
      sinceUnix - std::chrono::duration_cast<Ticks>(
                      std::chrono::system_clock::now().time_since_epoch());
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(fromNow);
}

}  // namespace

extern "C" {

PTP_WAIT WINAPI CreateThreadpoolWait(PTP_WAIT_CALLBACK callback, PVOID context,
                                     PTP_CALLBACK_ENVIRON) {
  if (callback == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Pool& p = pool();
  auto* wait = new (std::nothrow) TpWaitObject(callback, context);
  if (wait == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(p.mutex);
  p.waits.insert(wait);
  return wait;
}

VOID WINAPI SetThreadpoolWait(PTP_WAIT wait, HANDLE handle, PFILETIME timeout) {
  if (wait == nullptr) return;
  Pool& p = pool();
  // Both released after the lock, in case either is the last holder.
  std::shared_ptr<win32posix::SyncObject> event =
      handle != nullptr ? win32posix::eventOf(handle) : nullptr;
  std::shared_ptr<win32posix::SyncObject> previous;
  // The wait begins now: a set from here on fires it.
  const uint32_t generation = event != nullptr ? event->changeWord()->load() : 0;
  Clock::time_point deadline;
  if (timeout != nullptr) deadline = deadlineOf(*timeout);
  std::lock_guard<std::mutex> lock(p.mutex);
  previous = disarmLocked(wait);
  if (event != nullptr && !wait->closed && !p.stopping)
    armLocked(p, wait, std::move(event), generation, timeout != nullptr ? &deadline : nullptr);
}

VOID WINAPI WaitForThreadpoolWaitCallbacks(PTP_WAIT wait, BOOL cancelPending) {
  if (wait == nullptr) return;
  Pool& p = pool();
  std::unique_lock<std::mutex> lock(p.mutex);
  const uint64_t begun = wait->nextTicket;
  if (cancelPending != FALSE) dropQueuedLocked(p, wait);
  p.settled.wait(lock, [&p, wait, begun] {
    const auto before = [begun](uint64_t ticket) { return ticket < begun; };
    return std::none_of(wait->runningTickets.begin(), wait->runningTickets.end(), before) &&
           std::none_of(p.jobs.begin(), p.jobs.end(), [wait, begun](const Job& job) {
             return job.wait == wait && job.ticket < begun;
           });
  });
}

VOID WINAPI CloseThreadpoolWait(PTP_WAIT wait) {
  if (wait == nullptr) return;
  Pool& p = pool();
  std::shared_ptr<win32posix::SyncObject> previous;
  std::lock_guard<std::mutex> lock(p.mutex);
  previous = disarmLocked(wait);
  wait->closed = true;
  freeIfDoneLocked(wait);
}

}  // extern "C"
