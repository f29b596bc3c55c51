#include "tests/support/private_mounts_posix.h"

#include <unistd.h>

namespace testsupport {

ProcessResult runWithPrivateMounts(const std::string& script,
                                   const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/unshare"};
  // Root may make a mount namespace directly; anyone else needs a user
  // namespace that maps them to root first.
  if (geteuid() != 0) {
    argv.push_back("--user");
    argv.push_back("--map-root-user");
  }
  argv.insert(argv.end(), {"--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh"});
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv);
}

}  // namespace testsupport
