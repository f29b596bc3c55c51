/*
 * Keeps one table row per system call, holding its name, its function type, the original function
 * and the function currently in force. Replacements are installed and looked up by name, while
 * entry() reaches a row by its enum value. Code that changes a row stores into its atomic current
 * pointer with release order, and restoring copies original back over it.
 */
#include "platform/win32/posix/internal/system_calls.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// The futex calls have no C library function of their own: these give the
// table's rows one to name, as the others name the C library's.
static long futex(uint32_t* word, int operation, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

// Named as the system call, which shares its name with its entry's type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
static long futex_waitv(struct futex_waitv* entries, unsigned count, unsigned flags,
                        const timespec* timeout, clockid_t clock) {
  return syscall(SYS_futex_waitv, entries, count, flags, timeout, clock);
}
#pragma GCC diagnostic pop

namespace win32posix {
namespace sys {
namespace {

constexpr size_t kCalls = static_cast<size_t>(Call::kCount);

Entry* table() {
#define DSVC_POSIX_CALL_ROW(name, result, parameters, arguments)                      \
  {#name, &typeid(name##_function),                                                   \
   reinterpret_cast<AnyCall>(+[] parameters -> result { return ::name arguments; }), \
   {nullptr}},
  static Entry rows[kCalls] = {DSVC_POSIX_SYSTEM_CALLS(DSVC_POSIX_CALL_ROW)};
#undef DSVC_POSIX_CALL_ROW
  // The rows are built with a null current, so this second static fills them in. Its initializer
  // runs once, before the first table() call returns, so no caller gets a row with a null current.
  static const bool started = [] {
    for (Entry& row : rows) row.current.store(row.original, std::memory_order_release);
    return true;
  }();
  (void)started;
  return rows;
}

Entry* find(const char* name) {
  if (name == nullptr) return nullptr;
  Entry* rows = table();
  for (size_t i = 0; i < kCalls; ++i)
    if (std::strcmp(rows[i].name, name) == 0) return &rows[i];
  return nullptr;
}

}  // namespace

Entry& entry(Call call) { return table()[static_cast<size_t>(call)]; }

}  // namespace sys

bool setSystemCallUntyped(const char* name, const std::type_info& type, sys::AnyCall replacement) {
  sys::Entry* row = sys::find(name);
  // The pointer is stored untyped, so the type must match exactly; calling it later through
  // another function type would be undefined.
  if (row == nullptr || replacement == nullptr || *row->type != type) return false;
  row->current.store(replacement, std::memory_order_release);
  return true;
}

sys::AnyCall originalSystemCall(const char* name) {
  const sys::Entry* row = sys::find(name);
  return row != nullptr ? row->original : nullptr;
}

void restoreSystemCalls() {
  sys::Entry* rows = sys::table();
  for (size_t i = 0; i < sys::kCalls; ++i)
    rows[i].current.store(rows[i].original, std::memory_order_release);
}

ScopedSystemCall::~ScopedSystemCall() {
  if (!ok_) return;
  sys::Entry* row = sys::find(name_);
  // Puts back the original, not a replacement that was in force before this scope began.
  row->current.store(row->original, std::memory_order_release);
}

}  // namespace win32posix
