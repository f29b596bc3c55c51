// Runs a probe in a POSIX session of its own, beside an idle program that
// stands for the session's signed-in user, so that no other test's process
// sees that program and no other program of the machine is in the session:
//   session_runner [--as UID] [--apart] IDLE_PROGRAM -- PROBE [ARGUMENTS...]
// --as UID   the idle program runs as that user (needs root)
// --apart    the idle program gets a session of its own instead
// The probe's output and exit code are the runner's; 125 when it cannot
// set up. SIGUSR1 from the probe ends the idle program meanwhile (it is
// reaped at once, so that it leaves the process list).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/child_process_posix.h"

namespace {

constexpr int kSetupFailed = 125;

// Starts `program` and returns once it runs (its exec done); -1 on failure.
pid_t startIdle(const char* program, long user, bool apart) {
  testsupport::ChildOptions options;
  options.userId = user;
  options.newSession = apart;
  const testsupport::Child child = testsupport::startChild({program}, options);
  if (child.pid < 0)
    std::fprintf(stderr, "session_runner: %s: %s\n", program, child.failure.c_str());
  return child.pid;
}

volatile sig_atomic_t idleProgram = 0;

void endIdleProgram(int) {
  if (idleProgram > 0) kill(static_cast<pid_t>(idleProgram), SIGKILL);
}

// Runs the probe to its end, reaping the idle program should it end first;
// `idleReaped` tells whether it was.
int runProbe(const std::vector<std::string>& argv, pid_t idle, bool* idleReaped) {
  const pid_t child = testsupport::startChild(argv).pid;
  if (child < 0) return kSetupFailed;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended < 0 && errno == EINTR) continue;
    if (ended == idle) {
      *idleReaped = true;
      continue;
    }
    if (ended != child) return kSetupFailed;
    return WIFEXITED(status) ? WEXITSTATUS(status) : kSetupFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  long user = -1;
  bool apart = false;
  int at = 1;
  for (; at < argc && argv[at][0] == '-' && std::strcmp(argv[at], "--") != 0; ++at) {
    if (std::strcmp(argv[at], "--as") == 0 && at + 1 < argc) {
      user = std::atol(argv[++at]);
    } else if (std::strcmp(argv[at], "--apart") == 0) {
      apart = true;
    } else {
      std::fprintf(stderr, "session_runner: unknown option %s\n", argv[at]);
      return kSetupFailed;
    }
  }
  if (at + 2 >= argc || std::strcmp(argv[at + 1], "--") != 0) {
    std::fprintf(stderr, "usage: session_runner [--as UID] [--apart] IDLE -- PROBE [ARGS...]\n");
    return kSetupFailed;
  }
  // A process that leads no group can always start a session.
  if (getpid() == getpgrp()) {
    const pid_t child = fork();
    if (child < 0) return kSetupFailed;
    if (child > 0) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : kSetupFailed;
    }
  }
  if (setsid() < 0) {
    std::perror("session_runner: setsid");
    return kSetupFailed;
  }
  const pid_t idle = startIdle(argv[at], user, apart);
  if (idle < 0) return kSetupFailed;
  std::fflush(stdout);
  idleProgram = idle;
  struct sigaction onRequest = {};
  onRequest.sa_handler = endIdleProgram;
  sigemptyset(&onRequest.sa_mask);
  sigaction(SIGUSR1, &onRequest, nullptr);
  bool idleReaped = false;
  const int code = runProbe(std::vector<std::string>(argv + at + 2, argv + argc), idle, &idleReaped);
  if (!idleReaped) {
    kill(idle, SIGKILL);
    testsupport::reapChild(idle);
  }
  return code;
}
