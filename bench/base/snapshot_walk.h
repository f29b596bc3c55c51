// The walk for the signed-in user's processes as it was before the seam
// asked by session first: a process snapshot (which reads a file of every
// process), its entries of the name, then each one's session. The session
// walk's bench times it beside the seam's way, and the base library of the
// start-up figures (base_start.h) looks for the signed-in user with it.
#pragma once

#include <vector>

#include "platform/win32/win32.h"

namespace benchbase {

// The ids of the processes named `name` (ASCII case ignored) in session
// `session`, in snapshot order: what win32seam::sessionProcessesNamed
// answers, found the old way.
std::vector<DWORD> snapshotProcessesNamed(DWORD session, const char* name);

}  // namespace benchbase
