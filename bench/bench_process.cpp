/*
 * Starts child processes with posix_spawn and turns their wait status into an exit code, with -1
 * for whatever is not a normal exit. One path shares the caller's standard streams and shields the
 * caller from interrupts meanwhile; the other sends the child's stdout into a pipe and brackets
 * its life with two clock readings.
 */
#include "bench/bench_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace bench {
namespace {

// The pointers borrow from `argv`, which must outlive the result; the closing null ends the list
// for posix_spawn.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// A signal caught while waiting only restarts the wait; a child killed by a signal gives -1.
int reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads what is left in `fd` until its end.
void drainInto(int fd, std::string& sink) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      sink.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int runAttached(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args = argvOf(argv);
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Ignored signals stay ignored across exec, so without this reset the child would ignore the
  // interrupts too.
  posix_spawnattr_setsigdefault(&attributes, &interrupts);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  struct sigaction ignore {}, oldInt{}, oldTerm{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGTERM, &ignore, &oldTerm);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  const int code = spawned == 0 ? reap(child) : -1;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  return code;
}

TimedRun spawnTimed(const std::vector<std::string>& argv) {
  TimedRun result;
  int out[2];
  if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate loses close-on-exec, so the child keeps only its stdout.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args = argvOf(argv);
  pid_t child = 0;
  result.spawnedAt = monotonicNs();
  const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While our own write end stays open, the read below would never see the end.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return result;
  }
  result.exitCode = reap(child);
  result.reapedAt = monotonicNs();
  drainInto(out[0], result.out);
  close(out[0]);
  return result;
}

}  // namespace bench
