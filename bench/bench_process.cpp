/*
 * Starts child processes through the test-support kit and waits for each to end, either with
 * SIGINT and SIGTERM ignored here meanwhile, or with its output piped and the clock read around
 * its life.
 */
#include "bench/bench_process.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/child_process_posix.h"

namespace bench {
namespace {

// Reads what is left in `fd` until its end.
void drainInto(int fd, std::string& sink) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      // A read cut short by a signal (EINTR) is tried again; any other error ends the loop like
      // the end of input, keeping what was read.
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
  struct sigaction ignore {}, oldInt{}, oldTerm{};
  ignore.sa_handler = SIG_IGN;
  // Set before the start, so that no interrupt can end this process between starting the child and
  // reaping it.
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGTERM, &ignore, &oldTerm);
  testsupport::ChildOptions options;
  options.defaultInterrupts = true;
  const testsupport::Child child = testsupport::startChild(argv, options);
  const int code = child.pid > 0 ? testsupport::reapChild(child.pid) : -1;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  return code;
}

TimedRun spawnTimed(const std::vector<std::string>& argv) {
  TimedRun result;
  if (argv.empty()) return result;
  testsupport::ChildOptions options;
  options.pipeOutput = true;
  result.spawnedAt = monotonicNs();
  const testsupport::Child child = testsupport::startChild(argv, options);
  if (child.pid < 0) return result;
  result.exitCode = testsupport::reapChild(child.pid);
  result.reapedAt = monotonicNs();
  // Drained after reapedAt is taken, to keep reading out of the timing; the output must therefore
  // fit in the pipe, or the child blocks before its end.
  drainInto(child.output.get(), result.out);
  return result;
}

}  // namespace bench
