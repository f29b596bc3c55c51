// The one way the kit, the probes and the benchmarks start a program as a
// child process on POSIX: optionally with its standard streams on pipes
// the caller holds, as another user, in a session of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/scoped_fd.h"

namespace testsupport {

struct ChildOptions {
  // Each standard stream on a pipe whose other end the caller gets;
  // otherwise the child shares ours.
  bool pipeInput = false;
  bool pipeOutput = false;
  bool pipeError = false;
  // Run as this user and its primary group instead of ours; needs root.
  // -1: our user.
  long userId = -1;
  // In a session (and process group) of its own.
  bool newSession = false;
  // SIGINT and SIGTERM at their default actions, even while we ignore them.
  bool defaultInterrupts = false;
};

struct Child {
  pid_t pid = -1;  // -1: it did not start
  // Why it did not start, for messages.
  std::string failure;
  // Our ends of its pipes: the write end of its input, the read ends of
  // its output and error.
  ScopedFd input;
  ScopedFd output;
  ScopedFd error;
};

// Starts `argv[0]` (a path) with `argv` and returns once the child runs
// that program (its exec is done) or failed to start; a child that could
// not run the program is reaped before this returns. The child inherits
// the environment. The caller reaps a child that started.
Child startChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Waits for `pid` to end, through interruptions: its exit code, or -1
// when it did not exit normally or cannot be waited for.
int reapChild(pid_t pid);

}  // namespace testsupport
