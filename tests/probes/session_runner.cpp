// Runs a probe in a POSIX session of its own, beside an idle program that
// stands for the session's signed-in user, so that no other test's process
// sees that program and no other program of the machine is in the session:
//   session_runner [--as UID] [--apart] IDLE_PROGRAM -- PROBE [ARGUMENTS...]
// --as UID   the idle program runs as that user (needs root)
// --apart    the idle program gets a session of its own instead
// The probe's output and exit code are the runner's; 125 when it cannot
// set up. SIGUSR1 from the probe ends the idle program meanwhile (it is
// reaped at once, so that it leaves the process list).
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

constexpr int kSetupFailed = 125;

// Starts `program` and returns once it runs (its exec done); -1 on failure.
pid_t startIdle(const char* program, long user, bool apart) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    bool ok = !apart || setsid() >= 0;
    if (ok && user >= 0) {
      passwd* account = getpwuid(static_cast<uid_t>(user));
      const gid_t group = account ? account->pw_gid : static_cast<gid_t>(user);
      ok = setgroups(0, nullptr) == 0 && setgid(group) == 0 && setuid(static_cast<uid_t>(user)) == 0;
    }
    char* const argv[] = {const_cast<char*>(program), nullptr};
    if (ok) execv(program, argv);
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (child < 0) return -1;
  if (got > 0) {
    std::fprintf(stderr, "session_runner: cannot start %s: %s\n", program, std::strerror(error));
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

volatile sig_atomic_t idleProgram = 0;

void endIdleProgram(int) {
  if (idleProgram > 0) kill(static_cast<pid_t>(idleProgram), SIGKILL);
}

// Runs the probe to its end, reaping the idle program should it end first;
// `idleReaped` tells whether it was.
int runProbe(char** argv, pid_t idle, bool* idleReaped) {
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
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
  const int code = runProbe(argv + at + 2, idle, &idleReaped);
  if (!idleReaped) {
    kill(idle, SIGKILL);
    while (waitpid(idle, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return code;
}
