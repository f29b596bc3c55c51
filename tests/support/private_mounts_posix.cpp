#include "tests/support/private_mounts_posix.h"

#include <unistd.h>

namespace testsupport {
namespace {

// Root may make a mount namespace directly (where it holds the capability
// to); anyone else, and a root without it, needs a user namespace that
// maps them to root first. Which one works is found out once.
const std::vector<std::string>& unshareCommand() {
  static const std::vector<std::string> command = [] {
    const std::vector<std::string> plain{"/usr/bin/unshare", "--mount", "--propagation",
                                         "private"};
    std::vector<std::string> mapped{"/usr/bin/unshare", "--user", "--map-root-user", "--mount",
                                    "--propagation", "private"};
    if (geteuid() == 0) {
      std::vector<std::string> tried = plain;
      tried.push_back("/bin/true");
      if (runProcess(tried).exitCode == 0) return plain;
    }
    return mapped;
  }();
  return command;
}

}  // namespace

ProcessResult runWithPrivateMounts(const std::string& script,
                                   const std::vector<std::string>& args) {
  std::vector<std::string> argv = unshareCommand();
  argv.insert(argv.end(), {"/bin/sh", "-c", script, "sh"});
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv);
}

}  // namespace testsupport
