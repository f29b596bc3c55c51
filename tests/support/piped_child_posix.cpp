/*
 * Starts a program by startChild and turns the pipe ends it owns into plain numbers.
 */
#include "tests/support/piped_child.h"

#include "tests/support/child_process_posix.h"

namespace testsupport {

PipedChild startPipedChild(const std::vector<std::string>& argv) {
  PipedChild started;
  ChildOptions options;
  options.pipeInput = true;
  options.pipeOutput = true;
  Child child = startChild(argv, options);
  if (child.pid < 0) return started;
  started.pid = child.pid;
  started.process = child.pid;
  // Released, not just read: otherwise `child` would close the descriptors on return.
  started.input = child.input.release();
  started.output = child.output.release();
  return started;
}

}  // namespace testsupport
