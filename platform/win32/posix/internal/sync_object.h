// The objects behind event and mutex handles, shared with the thread pool's
// waits. Internal to posix/.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32/posix/internal/kernel_object.h"
#include "platform/win32/posix/internal/object_folder.h"

namespace win32posix {

enum class SyncKind : uint32_t { kEvent = 1, kMutex = 2 };

// The state every holder of an object maps; a file's first page for a
// named object, private memory otherwise.
struct SharedSyncState {
  uint32_t magic;
  uint32_t kind;
  uint32_t manualReset;
  std::atomic<uint32_t> signalled;
  // The futex word waiters sleep on: every SetEvent bumps it, after
  // setting `signalled`. A wait on a manual-reset event that began at one
  // generation is satisfied once it sees another, even when the event has
  // been reset again by then: as on Windows, a set releases every wait in
  // progress. (2^32 sets during one wait would look like none.)
  std::atomic<uint32_t> generation;
  // The mutex kind only: robust, recursive, shared; with its owning
  // thread and recursion count, kept so that a thread that does not own it
  // is refused before it could unlock it.
  pthread_mutex_t mutex;
  std::atomic<uint32_t> ownerThread;
  uint32_t recursion;
};

static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit word");

// One holding of an object: its mapping and, for a named one, its locked
// file. Shared by the handle and by thread-pool waits armed on it, so that
// closing the handle of an armed wait never unmaps what the pool watches.
class SyncObject {
 public:
  // `hold` is the holding of a named object's file, whose page `state`
  // maps; null for an unnamed object, whose state is the heap's.
  SyncObject(SharedSyncState* state, std::unique_ptr<ObjectFileHold> hold);
  ~SyncObject();
  SyncObject(const SyncObject&) = delete;
  SyncObject& operator=(const SyncObject&) = delete;

  SyncKind kind() const { return static_cast<SyncKind>(state_->kind); }
  // The event's futex word.
  std::atomic<uint32_t>* changeWord() { return &state_->generation; }
  // True when a wait that began when the futex word read `began`, and
  // reads `seen` now (read before this call), is satisfied: the event is
  // signalled (the signal of an auto-reset event is consumed), or it is a
  // manual-reset event that has been set since.
  bool satisfiesWait(uint32_t began, uint32_t seen);
  // True when a manual-reset event has been set since the futex word read
  // `began` and is reset again now: a wait that only looks at its state
  // from here on has missed that set.
  bool missedSet(uint32_t began, uint32_t seen) const;
  SharedSyncState* state() { return state_; }

 private:
  SharedSyncState* state_;
  std::unique_ptr<ObjectFileHold> hold_;
};

class SyncHandle : public KernelObject {
 public:
  explicit SyncHandle(std::shared_ptr<SyncObject> object) : object_(std::move(object)) {}
  const std::shared_ptr<SyncObject>& object() const { return object_; }

 private:
  std::shared_ptr<SyncObject> object_;
};

// The event behind `handle`, or null.
std::shared_ptr<SyncObject> eventOf(HANDLE handle);

}  // namespace win32posix
