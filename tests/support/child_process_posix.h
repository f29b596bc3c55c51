// The one way the kit, the probes, the benchmarks and the tests start a
// child process on POSIX, a program or a function of the test in a copy of
// the process: optionally with its standard streams on pipes the caller
// holds, as another user, in a session of its own.
#pragma once

#include <sys/types.h>

#include <functional>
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

// Runs `work` in a child process, a copy of this one that runs no other
// program, which exits with what `work` returns (its destructors and exit
// handlers do not run). Returns once the child is set up as `options`
// say and runs `work`, or failed to be. As in any child of a process with
// threads, `work` finds only the calling thread there: it may not wait
// for a lock another thread held at the fork. The caller reaps a child
// that started.
Child forkChild(const std::function<int()>& work, const ChildOptions& options = {});

// How a child ended.
struct ChildEnd {
  int exitCode = -1;  // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it; 0 when none did
};

// Waits for `pid` to end, through interruptions; an end with neither an
// exit code nor a signal when it cannot be waited for.
ChildEnd waitChild(pid_t pid);

// Waits for `pid` to end, through interruptions: its exit code, or -1
// when it did not exit normally or cannot be waited for.
int reapChild(pid_t pid);

}  // namespace testsupport
