// Move-only owner of a POSIX file descriptor, from the one owner template,
// and pipes made of two of them (POSIX only).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include "platform/handles/scoped_generic.h"

namespace testsupport {

struct FdTraits {
  using Handle = int;
  static Handle invalid() { return -1; }
  static bool isValid(Handle fd) { return fd >= 0; }
  static void close(Handle fd) { ::close(fd); }
};

using ScopedFd = kdms::ScopedGeneric<FdTraits>;

// A pipe whose ends close on exec. False, leaving both owners as they
// were, when none can be made.
inline bool openPipe(ScopedFd& readEnd, ScopedFd& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd.reset(ends[0]);
  writeEnd.reset(ends[1]);
  return true;
}

}  // namespace testsupport
