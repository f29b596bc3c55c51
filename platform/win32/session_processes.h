// The one question of the seam that the Windows API asks in two steps: the
// processes of one session that run a given program. Declared here, beside
// win32.h, for both systems, so that a caller above the seam asks it in
// the way that is cheapest on each.
#pragma once

#include <vector>

#include "platform/win32/win32.h"

namespace win32seam {

// The ids of the processes in session `session` (as ProcessIdToSessionId
// tells it) whose program file name (szExeFile of a process snapshot) is
// `name`, ASCII case ignored, in the order of a process snapshot. Empty
// when the processes cannot be listed. A process that ends during the
// walk is left out, one that starts during it may be.
//
// On Windows: one process snapshot, and the session of each process so
// named. Elsewhere: the process ids, the session of each (getsid), and
// the name read only of the processes in `session`, so that no file of a
// process outside it is read.
std::vector<DWORD> sessionProcessesNamed(DWORD session, const char* name);

}  // namespace win32seam
