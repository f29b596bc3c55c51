// Runs a real program to its end and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `argv[0]` is the program's path. The child inherits the environment.
ProcessResult runProcess(const std::vector<std::string>& argv);

}  // namespace testsupport
