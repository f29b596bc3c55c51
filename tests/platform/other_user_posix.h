// Real processes of a second user, for the tests of what one user's files
// can do to another's (they need root to start them).
#pragma once

#include <grp.h>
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

inline bool becomeUser(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// Runs `work` in a child process of the user `uid`; its result is the
// child's exit code (126 when the child could not become that user).
inline int runAsUser(uid_t uid, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) _exit(becomeUser(uid) ? work() : 126);
  return child < 0 ? -1 : testsupport::reapChild(child);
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
