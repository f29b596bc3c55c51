// How a LineProcess starts its child, one source per system: a program
// with its standard input and output on pipes the test holds, and the
// test's own standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct PipedChild {
  int pid = -1;  // -1: it did not start
  // The system's handles (the pid and file descriptors, or HANDLEs on
  // Windows), owned by the caller; -1 for none.
  intptr_t process = -1;
  intptr_t input = -1;   // the write end of its standard input
  intptr_t output = -1;  // the read end of its standard output
};

// `argv[0]` is the program's path; the child inherits the environment.
PipedChild startPipedChild(const std::vector<std::string>& argv);

}  // namespace testsupport
