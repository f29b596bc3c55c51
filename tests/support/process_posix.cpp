/*
 * Runs a program with both its outputs on pipes, gathers them until each has ended, and only then
 * reaps the child for its exit code.
 */
#include "tests/support/process.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/child_process_posix.h"

namespace testsupport {
namespace {

void drain(ScopedFd& outFd, ScopedFd& errFd, std::string& out, std::string& err) {
  ScopedFd* ends[2] = {&outFd, &errFd};
  std::string* sinks[2] = {&out, &err};
  for (;;) {
    // Both ends are polled together, so a child filling one pipe is never stuck while the other is
    // read. A closed end is -1, which poll() skips.
    pollfd fds[2] = {{outFd.get(), POLLIN, 0}, {errFd.get(), POLLIN, 0}};
    if (!outFd && !errFd) return;
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ends[i]->reset();
      }
    }
  }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv) {
  ProcessResult result;
  ChildOptions options;
  options.pipeOutput = true;
  options.pipeError = true;
  Child child = startChild(argv, options);
  if (child.pid < 0) return result;
  // Draining comes before reaping: a child blocked on a full pipe would never exit.
  drain(child.output, child.error, result.out, result.err);
  result.exitCode = reapChild(child.pid);
  return result;
}

}  // namespace testsupport
