// Included ahead of everything into the base library's own copies of the
// sources whose start-up the figures pair against: the signed-in user is
// looked for with the snapshot walk, and a chain build's registry reads
// each check the hive and read it on their own, as before one pass per
// build. Only the bench's base library is built with it; no test and no
// shipped program runs that library.
#pragma once

#include <vector>

#include "platform/registry/registry_pass.h"
#include "platform/win32/session_processes.h"
#include "tests/support/snapshot_walk.h"

namespace win32seam {
inline std::vector<DWORD> baseSessionProcessesNamed(DWORD session, const char* name) {
  return testsupport::snapshotProcessesNamed(session, name);
}
}  // namespace win32seam

namespace kdms {
// A scope that makes no pass: every read asks the store.
class NoRegistryPass {
 public:
  NoRegistryPass() {}
  ~NoRegistryPass() {}
  NoRegistryPass(const NoRegistryPass&) = delete;
  NoRegistryPass& operator=(const NoRegistryPass&) = delete;
};
}  // namespace kdms

#define sessionProcessesNamed baseSessionProcessesNamed
#define RegistryPass NoRegistryPass
