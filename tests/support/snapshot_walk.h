// The walk for the signed-in user's processes as it reads every process: a
// process snapshot, its entries of the name, then each one's session. The
// seam's test compares its own answer with it, the session walk's bench
// times it beside the seam's way, and the base library of the start-up
// figures (bench/base/base_start.h) looks for the signed-in user with it.
#pragma once

#include <vector>

#include "platform/win32/win32.h"

namespace testsupport {

// The ids of the processes named `name` (ASCII case ignored) in session
// `session`, in snapshot order: what win32seam::sessionProcessesNamed
// answers, found the old way.
std::vector<DWORD> snapshotProcessesNamed(DWORD session, const char* name);

}  // namespace testsupport
