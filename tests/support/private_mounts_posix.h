// A child process with mounts of its own: it may mount small file systems
// (a full tmpfs, a private /tmp) that no other process sees, as root or,
// through a user namespace, as any user. Linux only.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace testsupport {

// Runs `script` with /bin/sh in a mount namespace of its own; `args` are
// its $1, $2, ... A system where no such namespace can be made ends with a
// non-zero exit and unshare's reason in `err`, never silently.
ProcessResult runWithPrivateMounts(const std::string& script, const std::vector<std::string>& args);

}  // namespace testsupport
