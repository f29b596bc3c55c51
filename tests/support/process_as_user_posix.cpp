/*
 * Forks, switches the user if asked, and executes the program; the destructor kills and reaps it.
 * The constructor learns the outcome over a pipe: end of file means the exec worked, bytes are the
 * errno of the step that failed.
 */
#include "tests/support/process_as_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

ProcessAsUser::ProcessAsUser(const std::vector<std::string>& argv,
                             const ProcessAsUserOptions& options) {
  if (argv.empty()) {
    error_ = "no program";
    return;
  }
  gid_t group = 0;
  if (options.userId >= 0) {
    passwd* account = getpwuid(static_cast<uid_t>(options.userId));
    // A user id without an account is used as the group id too: 12345 runs as group 12345.
    group = account ? account->pw_gid : static_cast<gid_t>(options.userId);
  }
  // Closed by a successful exec; otherwise carries the child's errno.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    bool ok = true;
    if (options.userId >= 0) {
      // The user comes last, since giving up root also gives up the right to change groups.
      ok = setgroups(0, nullptr) == 0 && setgid(group) == 0 &&
           setuid(static_cast<uid_t>(options.userId)) == 0;
    }
    if (ok) execv(args[0], args.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  // Otherwise the read below would wait forever on the test's own write end.
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    error_ = "fork failed";
    return;
  }
  int childError = 0;
  ssize_t got;
  do {
    got = read(report[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got > 0) {
    error_ = std::string("cannot start: ") + std::strerror(childError);
    // Reaped here because id_ stays 0 and the destructor then does nothing.
    waitpid(child, nullptr, 0);
    return;
  }
  id_ = child;
}

ProcessAsUser::~ProcessAsUser() {
  if (id_ <= 0) return;
  kill(static_cast<pid_t>(id_), SIGKILL);
  while (waitpid(static_cast<pid_t>(id_), nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace testsupport
