// Real processes of a second user, for the tests of what one user's files
// can do to another's (they need root to start them).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/registry_values.h"

namespace registrytest {

// The second user: no files and no rights of its own.
constexpr uid_t kNobody = 65534;

// The exit code of a child process, -1 when it did not exit normally.
inline int exitCodeOf(pid_t child) {
  int code = 0;
  pid_t got;
  while ((got = waitpid(child, &code, 0)) < 0 && errno == EINTR) {
  }
  if (child < 0 || got != child || !WIFEXITED(code)) return -1;
  return WEXITSTATUS(code);
}

inline bool becomeUser(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// Runs `work` in a child process of the user `uid`; its result is the
// child's exit code (126 when the child could not become that user).
inline int runAsUser(uid_t uid, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) _exit(becomeUser(uid) ? work() : 126);
  return exitCodeOf(child);
}

// Runs domainctl as the user `uid` and returns its exit code; its output,
// when `out` is given.
inline int domainctlAs(uid_t uid, const std::vector<std::string>& args,
                       std::string* out = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    dup2(out != nullptr ? pipeFds[1] : null, 1);
    if (!becomeUser(uid)) _exit(126);
    std::vector<std::string> argv = {domainctlPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[512];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  if (out != nullptr) *out = text;
  return exitCodeOf(child);
}

}  // namespace registrytest
