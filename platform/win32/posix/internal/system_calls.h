// The system and SQLite calls the POSIX layer makes, in one table that a
// test may change by name to inject a fault (a full disk, a read cut short,
// a lock call interrupted) without a second process. Private to the layer
// and to its own tests (*_posix_test.cpp): the build defines
// DSVC_POSIX_LAYER_INSIDE for those alone.
//
// The layer calls sys::read(...) where it would call ::read(...): one load
// of a function pointer per call. Variadic calls take a fixed form (open
// always passes a mode; futex is the wait and wake form of the system
// call). Each call keeps the contract of the function it stands for,
// errno included.
#pragma once

#if !defined(DSVC_POSIX_LAYER_INSIDE)
#error "system_calls.h belongs to the POSIX layer and its own tests"
#endif

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

struct sqlite3;
struct sqlite3_stmt;
struct futex_waitv;

namespace win32posix {
namespace sys {

using SqliteRowCallback = int (*)(void*, int, char**, char**);

// X(name, result, (parameters), (arguments))
#define DSVC_POSIX_SYSTEM_CALLS(X)                                                               \
  X(open, int, (const char* path, int flags, mode_t mode), (path, flags, mode))                  \
  X(openat, int, (int folder, const char* path, int flags, mode_t mode),                         \
    (folder, path, flags, mode))                                                                 \
  X(read, ssize_t, (int fd, void* out, size_t size), (fd, out, size))                            \
  X(pread, ssize_t, (int fd, void* out, size_t size, off_t offset), (fd, out, size, offset))     \
  X(write, ssize_t, (int fd, const void* data, size_t size), (fd, data, size))                   \
  X(close, int, (int fd), (fd))                                                                  \
  X(dup, int, (int fd), (fd))                                                                    \
  X(ftruncate, int, (int fd, off_t size), (fd, size))                                            \
  X(posix_fallocate, int, (int fd, off_t offset, off_t size), (fd, offset, size))                \
  X(mmap, void*, (void* at, size_t size, int protection, int flags, int fd, off_t offset),       \
    (at, size, protection, flags, fd, offset))                                                   \
  X(munmap, int, (void* at, size_t size), (at, size))                                            \
  X(flock, int, (int fd, int operation), (fd, operation))                                        \
  X(futex, long, (uint32_t * word, int operation, uint32_t value, const timespec* timeout),      \
    (word, operation, value, timeout))                                                           \
  X(futex_waitv, long,                                                                           \
    (struct futex_waitv * entries, unsigned count, unsigned flags, const timespec* timeout,      \
     clockid_t clock),                                                                           \
    (entries, count, flags, timeout, clock))                                                     \
  X(rename, int, (const char* from, const char* to), (from, to))                                 \
  X(fsync, int, (int fd), (fd))                                                                  \
  X(fchmod, int, (int fd, mode_t mode), (fd, mode))                                              \
  X(fchown, int, (int fd, uid_t owner, gid_t group), (fd, owner, group))                         \
  X(stat, int, (const char* path, struct stat* facts), (path, facts))                            \
  X(getsid, pid_t, (pid_t process), (process))                                                   \
  X(lstat, int, (const char* path, struct stat* facts), (path, facts))                           \
  X(fstat, int, (int fd, struct stat* facts), (fd, facts))                                       \
  X(fstatat, int, (int folder, const char* path, struct stat* facts, int flags),                 \
    (folder, path, facts, flags))                                                                \
  X(mkdir, int, (const char* path, mode_t mode), (path, mode))                                   \
  X(access, int, (const char* path, int mode), (path, mode))                                     \
  X(unlinkat, int, (int folder, const char* path, int flags), (folder, path, flags))             \
  X(readlink, ssize_t, (const char* path, char* out, size_t size), (path, out, size))            \
  X(readlinkat, ssize_t, (int folder, const char* path, char* out, size_t size),                 \
    (folder, path, out, size))                                                                   \
  X(fdopendir, DIR*, (int fd), (fd))                                                             \
  X(readdir, dirent*, (DIR * folder), (folder))                                                  \
  X(closedir, int, (DIR * folder), (folder))                                                     \
  X(sqlite3_open_v2, int, (const char* file, sqlite3** db, int flags, const char* vfs),          \
    (file, db, flags, vfs))                                                                      \
  X(sqlite3_prepare_v2, int,                                                                     \
    (sqlite3 * db, const char* sql, int size, sqlite3_stmt** statement, const char** tail),      \
    (db, sql, size, statement, tail))                                                            \
  X(sqlite3_step, int, (sqlite3_stmt * statement), (statement))                                  \
  X(sqlite3_exec, int,                                                                           \
    (sqlite3 * db, const char* sql, SqliteRowCallback callback, void* context, char** error),    \
    (db, sql, callback, context, error))

// An untyped entry of the table, as function pointers convert to and from.
using AnyCall = void (*)();

enum class Call {
#define DSVC_POSIX_CALL_ID(name, result, parameters, arguments) name,
  DSVC_POSIX_SYSTEM_CALLS(DSVC_POSIX_CALL_ID)
#undef DSVC_POSIX_CALL_ID
      kCount
};

// One row of the table: the function called now and the system's own.
struct Entry {
  const char* name;
  const std::type_info* type;
  AnyCall original;
  std::atomic<AnyCall> current;
};

// The row of `call`. The table is built before any code of the layer runs.
Entry& entry(Call call);

#define DSVC_POSIX_CALL_WRAPPER(name, result, parameters, arguments)                \
  using name##_function = result(*) parameters;                                     \
  inline result name parameters {                                                   \
    return reinterpret_cast<name##_function>(                                       \
        entry(Call::name).current.load(std::memory_order_acquire)) arguments;       \
  }
DSVC_POSIX_SYSTEM_CALLS(DSVC_POSIX_CALL_WRAPPER)
#undef DSVC_POSIX_CALL_WRAPPER

}  // namespace sys

// Replaces the call named `name` ("read", "flock", "sqlite3_step", ...) by
// `replacement`, which must have the call's type. False, with nothing
// changed, for an unknown name or another type. Safe while other threads
// call it; a thread already inside the old function finishes there.
bool setSystemCallUntyped(const char* name, const std::type_info& type, sys::AnyCall replacement);
template <typename Function>
bool setSystemCall(const char* name, Function* replacement) {
  return setSystemCallUntyped(name, typeid(Function*),
                              reinterpret_cast<sys::AnyCall>(replacement));
}

// The system's own function of `name`, for a replacement that fails some
// calls and passes the others on; null for an unknown name.
sys::AnyCall originalSystemCall(const char* name);
template <typename Function>
Function* originalSystemCall(const char* name, Function* /*typeOf*/) {
  return reinterpret_cast<Function*>(originalSystemCall(name));
}

// Puts every call back to the system's own.
void restoreSystemCalls();

// Replaces one call for a scope and puts the system's own back when it
// goes. ok() tells whether the name and type matched.
class ScopedSystemCall {
 public:
  template <typename Function>
  ScopedSystemCall(const char* name, Function* replacement)
      : name_(name), ok_(setSystemCall(name, replacement)) {}
  ~ScopedSystemCall();
  ScopedSystemCall(const ScopedSystemCall&) = delete;
  ScopedSystemCall& operator=(const ScopedSystemCall&) = delete;
  bool ok() const { return ok_; }

 private:
  const char* name_;
  bool ok_;
};

}  // namespace win32posix
