#include "platform/win32/posix/sync.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/sync_object.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "platform/win32/posix/internal/system_errors.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace win32posix {
namespace {

static_assert(sizeof(SharedSyncState) <= kObjectFileSize, "the state must fit its page");
constexpr size_t kMaxFileNameBytes = 200;

// The percent sign is not plain, so it is escaped itself and an escape cannot be confused with a
// name that contains one. Slashes and dots are escaped too, which keeps the file inside its
// folder.
bool isPlainNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '#';
}

// The file that holds the object of `name`; empty (with the last error)
// when the name cannot be one.
std::string fileNameOf(const char* name) {
  std::string text(name);
  if (text.size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  // One leading prefix is dropped, so Local\x, Global\x and x are the same object. For example,
  // Global\My App becomes My%20App.
  for (const char* prefix : {"Local\\", "Global\\"}) {
    if (text.compare(0, std::strlen(prefix), prefix) == 0) {
      text.erase(0, std::strlen(prefix));
      break;
    }
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string file;
  for (char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (isPlainNameByte(c)) {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += kHex[c >> 4];
      file += kHex[c & 0xF];
    }
  }
  if (file.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  // The limit applies after escaping, which triples a byte: 67 spaces make 201 bytes and are
  // refused.
  if (file.size() > kMaxFileNameBytes) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  return file;
}

// For a mutex, signalled means that the creator wants to own it at once.
struct InitialState {
  SyncKind kind;
  bool manualReset;
  bool signalled;
};

// Builds the state in place in raw memory. A mutex must be process-shared because other processes
// lock it through their own mapping, and robust so that a lock whose owner died returns EOWNERDEAD
// instead of blocking for ever. The magic is written last, so a state whose mutex could not be set
// up is not marked as valid.
bool initState(SharedSyncState* state, const InitialState& initial) {
  new (state) SharedSyncState();
  state->kind = static_cast<uint32_t>(initial.kind);
  state->manualReset = initial.manualReset ? 1u : 0u;
  state->signalled.store(initial.signalled ? 1u : 0u);
  state->generation.store(0);
  if (initial.kind == SyncKind::kMutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    const int result = pthread_mutex_init(&state->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (result != 0) return false;
  }
  state->magic = kObjectMagic;
  return true;
}

std::shared_ptr<SyncObject> openUnnamed(const InitialState& initial) {
  auto* state = new (std::nothrow) SharedSyncState;
  if (state == nullptr || !initState(state, initial)) {
    delete state;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The null hold marks the state as heap memory, which the destructor then deletes instead of
  // unmapping.
  return std::make_shared<SyncObject>(state, nullptr);
}

void* mapState(int fd) {
  void* mapped = sys::mmap(nullptr, kObjectFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

// The live object of `file` in the guarded folder, or null with the last
// error. A file nobody holds is removed on the way (ERROR_FILE_NOT_FOUND).
std::shared_ptr<SyncObject> openExisting(const FolderGuard& guard, const std::string& folder,
                                         const std::string& file, SyncKind kind) {
  const int fd = sys::openat(guard.dir(), file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    // A symbolic link in the name's place ends here (ELOOP).
    SetLastError(nameError(errno, file, Sought::kFile, Links::kRefused));
    return nullptr;
  }
  auto fail = [fd](DWORD error) -> std::shared_ptr<SyncObject> {
    sys::close(fd);
    SetLastError(error);
    return nullptr;
  };
  struct stat info {};
  if (sys::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
    return fail(ERROR_ACCESS_DENIED);
  // Whatever a file nobody holds contains was left by holders that are
  // gone (also by one that died creating it).
  if (lockFile(fd, LOCK_EX | LOCK_NB) == 0) {
    sys::unlinkat(guard.dir(), file.c_str(), 0);
    return fail(ERROR_FILE_NOT_FOUND);
  }
  if (lockFile(fd, LOCK_SH | LOCK_NB) != 0 || info.st_size < static_cast<off_t>(kObjectFileSize))
    return fail(ERROR_INVALID_HANDLE);
  void* mapped = mapState(fd);
  if (mapped == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  auto* state = static_cast<SharedSyncState*>(mapped);
  if (state->magic != kObjectMagic || state->kind != static_cast<uint32_t>(kind)) {
    sys::munmap(mapped, kObjectFileSize);
    return fail(ERROR_INVALID_HANDLE);
  }
  return std::make_shared<SyncObject>(state, std::make_unique<ObjectFileHold>(fd, folder, file));
}

// A new object file for `file` in the guarded folder, where no file of
// that name is. The page is allocated before it is mapped: a full file
// system answers ERROR_DISK_FULL here, not a SIGBUS at the first write
// through the mapping.
std::shared_ptr<SyncObject> createNew(const FolderGuard& guard, const std::string& folder,
                                      const std::string& file, const InitialState& initial) {
  const int fd =
      sys::openat(guard.dir(), file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
  if (fd < 0) {
    // The name was free a moment ago: what fails is the making, not the name.
    SetLastError(systemError(errno));
    return nullptr;
  }
  auto fail = [&guard, &file, fd](DWORD error) -> std::shared_ptr<SyncObject> {
    sys::unlinkat(guard.dir(), file.c_str(), 0);
    sys::close(fd);
    SetLastError(error);
    return nullptr;
  };
  const int allocated = sys::posix_fallocate(fd, 0, static_cast<off_t>(kObjectFileSize));
  if (allocated != 0) return fail(systemError(allocated));
  if (lockFile(fd, LOCK_SH) != 0) return fail(ERROR_ACCESS_DENIED);
  void* mapped = mapState(fd);
  if (mapped == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  auto* state = static_cast<SharedSyncState*>(mapped);
  if (!initState(state, initial)) {
    sys::munmap(mapped, kObjectFileSize);
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return std::make_shared<SyncObject>(state, std::make_unique<ObjectFileHold>(fd, folder, file));
}

// Opens (and with `initial`, creates) the named object. `created` tells
// whether this call started it afresh.
std::shared_ptr<SyncObject> openNamed(const std::string& file, SyncKind kind,
                                      const InitialState* initial, bool& created) {
  created = false;
  const std::string folder = objectFolderPath();
  FolderGuard guard(folder, true);
  if (guard.dir() < 0) return nullptr;
  std::shared_ptr<SyncObject> object = openExisting(guard, folder, file, kind);
  // Only a missing file leads to creation: a name in use by another kind, or a file of another
  // user, stays an error.
  if (object != nullptr || initial == nullptr || GetLastError() != ERROR_FILE_NOT_FOUND)
    return object;
  object = createNew(guard, folder, file, *initial);
  created = object != nullptr;
  return object;
}

HANDLE newHandle(std::shared_ptr<SyncObject> object) {
  auto* handle = new (std::nothrow) SyncHandle(std::move(object));
  if (handle == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return handle->handle();
}

// Records the calling thread as owner once it holds the mutex.
void noteAcquired(SharedSyncState& state, bool abandoned) {
  // Runs with the mutex held, which protects recursion. After an abandoned lock the count restarts
  // at 1 even if the dead owner's id equals this thread's, since the system reuses thread ids.
  const auto self = static_cast<uint32_t>(gettid());
  if (!abandoned && state.ownerThread.load() == self) {
    ++state.recursion;
    return;
  }
  state.ownerThread.store(self);
  state.recursion = 1;
}

HANDLE createObject(const InitialState& initial, LPCSTR name) {
  std::shared_ptr<SyncObject> object;
  bool created = true;
  if (name == nullptr || *name == '\0') {
    object = openUnnamed(initial);
  } else {
    const std::string file = fileNameOf(name);
    if (file.empty()) return nullptr;
    object = openNamed(file, initial.kind, &initial, created);
  }
  if (object == nullptr) return nullptr;
  // Ownership is taken only for a fresh object; with an existing one the request is dropped, and
  // ERROR_ALREADY_EXISTS tells the caller to wait for the mutex.
  if (created && initial.kind == SyncKind::kMutex && initial.signalled) {
    pthread_mutex_lock(&object->state()->mutex);
    noteAcquired(*object->state(), false);
  }
  HANDLE handle = newHandle(std::move(object));
  // Set last, because the failed lookup inside a successful creation has left ERROR_FILE_NOT_FOUND
  // behind.
  if (handle != nullptr) SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

HANDLE openObject(SyncKind kind, LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string file = fileNameOf(name);
  if (file.empty()) return nullptr;
  bool created = false;
  std::shared_ptr<SyncObject> object = openNamed(file, kind, nullptr, created);
  if (object == nullptr) return nullptr;
  HANDLE handle = newHandle(std::move(object));
  if (handle != nullptr) SetLastError(ERROR_SUCCESS);
  return handle;
}

SyncObject* objectOf(HANDLE handle, SyncKind kind) {
  SyncHandle* sync = handleAs<SyncHandle>(handle);
  if (sync == nullptr || sync->object()->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return sync->object().get();
}

// The waiting loop ignores the result and tests again, whether the sleep ended by a wake, a
// timeout, a signal or a changed word.
long futexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* relative) {
  return sys::futex(reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, expected, relative);
}

void futexWakeAll(std::atomic<uint32_t>* word) {
  sys::futex(reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT32_MAX, nullptr);
}

DWORD waitForEvent(SyncObject& event, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  // A steady clock keeps the timeout unaffected by changes of the wall clock. The deadline is not
  // used for INFINITE.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  std::atomic<uint32_t>* word = event.changeWord();
  const uint32_t began = word->load();
  for (;;) {
    // Read the word before testing: a signal after the test changes it,
    // and the futex then refuses to sleep.
    const uint32_t seen = word->load();
    if (event.satisfiesWait(began, seen)) return WAIT_OBJECT_0;
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
      futexWait(word, seen, nullptr);
      continue;
    }
    // Recomputed on each round, so wakes that bring no signal do not lengthen the wait. With 1500
    // ms left, relative becomes 1 s and 500000000 ns.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) return WAIT_TIMEOUT;
    timespec relative{};
    relative.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    relative.tv_nsec = static_cast<long>(left.count() % 1000000000);
    futexWait(word, seen, &relative);
  }
}

DWORD waitForMutex(SyncObject& mutex, DWORD milliseconds) {
  pthread_mutex_t* lock = &mutex.state()->mutex;
  int result;
  if (milliseconds == INFINITE) {
    result = pthread_mutex_lock(lock);
  } else if (milliseconds == 0) {
    result = pthread_mutex_trylock(lock);
  } else {
    // pthread_mutex_timedlock takes an absolute CLOCK_REALTIME time, with tv_nsec below one
    // second. 1700 ms added to 10.6 s gives 11 s and 1300000000 ns, carried to 12 s and 300000000
    // ns.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += static_cast<time_t>(milliseconds / 1000);
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    result = pthread_mutex_timedlock(lock, &until);
  }
  switch (result) {
    case 0:
      noteAcquired(*mutex.state(), false);
      return WAIT_OBJECT_0;
    case EOWNERDEAD:
#if defined(__SANITIZE_THREAD__)
      // ThreadSanitizer's timed lock takes no note of a lock it got from a
      // dead owner; its plain and try locks do.
      if (milliseconds != INFINITE && milliseconds != 0) {
        __tsan_mutex_pre_lock(lock, 0);
        __tsan_mutex_post_lock(lock, 0, 1);
      }
#endif
      // The caller now owns the mutex, but the data it protects may be half changed. Without this
      // call the later unlock would make the mutex permanently unusable.
      pthread_mutex_consistent(lock);
      noteAcquired(*mutex.state(), true);
      return WAIT_ABANDONED;
    case EBUSY:
    case ETIMEDOUT:
      return WAIT_TIMEOUT;
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
  }
}

}  // namespace

SyncObject::SyncObject(SharedSyncState* state, std::unique_ptr<ObjectFileHold> hold)
    : state_(state), hold_(std::move(hold)) {}

SyncObject::~SyncObject() {
  if (hold_ == nullptr) {
    if (kind() == SyncKind::kMutex) pthread_mutex_destroy(&state_->mutex);
    delete state_;
    return;
  }
  sys::munmap(state_, kObjectFileSize);
  hold_.reset();  // the last holder removes the file
}

bool SyncObject::satisfiesWait(uint32_t began, uint32_t seen) {
  // A changed word releases a manual-reset waiter even if ResetEvent has cleared the flag again
  // before it woke: with began 4 and seen 5, a SetEvent came in between.
  if (state_->manualReset != 0) return seen != began || state_->signalled.load() != 0;
  uint32_t expected = 1;
  // The exchange from 1 to 0 tests and consumes the signal in one step, so one SetEvent releases
  // at most one waiter of an auto-reset event.
  return state_->signalled.compare_exchange_strong(expected, 0);
}

bool SyncObject::missedSet(uint32_t began, uint32_t seen) const {
  return state_->manualReset != 0 && seen != began && state_->signalled.load() == 0;
}

std::shared_ptr<SyncObject> eventOf(HANDLE handle) {
  SyncHandle* sync = handleAs<SyncHandle>(handle);
  if (sync == nullptr || sync->object()->kind() != SyncKind::kEvent) return nullptr;
  return sync->object();
}

}  // namespace win32posix

using win32posix::InitialState;
using win32posix::SharedSyncState;
using win32posix::SyncKind;
using win32posix::SyncObject;

extern "C" {

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                           LPCSTR name) {
  return win32posix::createObject({SyncKind::kEvent, manualReset != FALSE, initialState != FALSE},
                                  name);
}

HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR name) {
  return win32posix::openObject(SyncKind::kEvent, name);
}

BOOL WINAPI SetEvent(HANDLE event) {
  SyncObject* object = win32posix::objectOf(event, SyncKind::kEvent);
  if (object == nullptr) return FALSE;
  // The flag is set before the word changes. In the other order a waiter could read the new word,
  // find the flag still clear and then sleep through the signal. All sleepers are woken; for an
  // auto-reset event one takes the signal and the rest go on waiting.
  object->state()->signalled.store(1);
  object->changeWord()->fetch_add(1);
  win32posix::futexWakeAll(object->changeWord());
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  SyncObject* object = win32posix::objectOf(event, SyncKind::kEvent);
  if (object == nullptr) return FALSE;
  // The change word stays as it is: there is nobody to wake, and waiters released by an earlier
  // SetEvent must still see its change.
  object->state()->signalled.store(0);
  return TRUE;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  return win32posix::createObject({SyncKind::kMutex, false, initialOwner != FALSE}, name);
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR name) {
  return win32posix::openObject(SyncKind::kMutex, name);
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  SyncObject* object = win32posix::objectOf(mutex, SyncKind::kMutex);
  if (object == nullptr) return FALSE;
  SharedSyncState& state = *object->state();
  if (state.ownerThread.load() != static_cast<uint32_t>(gettid())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // The owner is cleared before the last unlock; afterwards another thread may already have stored
  // its id, which this would erase. The pthread mutex counts recursion in step, so two waits need
  // two releases.
  if (--state.recursion == 0) state.ownerThread.store(0);
  pthread_mutex_unlock(&state.mutex);
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  win32posix::SyncHandle* sync = win32posix::handleAs<win32posix::SyncHandle>(handle);
  if (sync == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  SyncObject& object = *sync->object();
  return object.kind() == SyncKind::kEvent ? win32posix::waitForEvent(object, milliseconds)
                                           : win32posix::waitForMutex(object, milliseconds);
}

// The same number that a mutex records as its owner.
DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

}  // extern "C"
