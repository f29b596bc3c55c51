#include "tests/support/piped_child.h"

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

PipedChild startPipedChild(const std::vector<std::string>& argv) {
  PipedChild started;
  int in[2], out[2];
  if (argv.empty() || pipe2(in, O_CLOEXEC) != 0) return started;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return started;
  }
  // Made before the fork: the child of a process with threads may only
  // make calls that take no lock.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (child < 0) {
    close(in[1]);
    close(out[0]);
    return started;
  }
  started.pid = child;
  started.process = child;
  started.input = in[1];
  started.output = out[0];
  return started;
}

}  // namespace testsupport
