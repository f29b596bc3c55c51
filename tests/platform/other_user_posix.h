// Real processes of a second user, for the tests of what one user's files
// can do to another's (they need root to start them).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/registry_values.h"
#include "tests/support/child_process_posix.h"

namespace registrytest {

// The second user: no files and no rights of its own.
constexpr uid_t kNobody = 65534;

// Runs `work` in a child process of the user `uid`; its result is the
// child's exit code (-1 when the child could not become that user).
inline int runAsUser(uid_t uid, const std::function<int()>& work) {
  testsupport::ChildOptions options;
  options.userId = static_cast<long>(uid);
  const testsupport::Child child = testsupport::forkChild(work, options);
  return child.pid < 0 ? -1 : testsupport::reapChild(child.pid);
}

// Runs domainctl as the user `uid` and returns its exit code; its output,
// when `out` is given (its messages go to the test's own error stream).
inline int domainctlAs(uid_t uid, const std::vector<std::string>& args,
                       std::string* out = nullptr) {
  std::vector<std::string> argv = {domainctlPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ChildOptions options;
  options.pipeOutput = true;
  options.userId = static_cast<long>(uid);
  testsupport::Child child = testsupport::startChild(argv, options);
  if (child.pid < 0) return -1;
  std::string text;
  char buffer[512];
  ssize_t got;
  while ((got = read(child.output.get(), buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  if (out != nullptr) *out = text;
  return testsupport::reapChild(child.pid);
}

}  // namespace registrytest
