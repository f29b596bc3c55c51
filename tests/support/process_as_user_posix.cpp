/*
 * Ties a program started by startChild to the object's life.
 */
#include "tests/support/process_as_user.h"

#include <signal.h>

#include "tests/support/child_process_posix.h"

namespace testsupport {

ProcessAsUser::ProcessAsUser(const std::vector<std::string>& argv,
                             const ProcessAsUserOptions& options) {
  ChildOptions how;
  how.userId = options.userId;
  const Child child = startChild(argv, how);
  if (child.pid < 0) {
    error_ = child.failure;
    return;
  }
  id_ = child.pid;
}

ProcessAsUser::~ProcessAsUser() {
  // An id of 0 must not reach kill(), which would signal the test's whole process group.
  if (id_ <= 0) return;
  kill(static_cast<pid_t>(id_), SIGKILL);
  reapChild(static_cast<pid_t>(id_));
}

}  // namespace testsupport
