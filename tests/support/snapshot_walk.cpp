/*
 * Walks a process snapshot and keeps the ids whose name and session both match; no snapshot gives
 * an empty list.
 */
#include "tests/support/snapshot_walk.h"

#include "platform/handles/scoped_handle.h"
#include "platform/text/ascii_case.h"

namespace testsupport {

std::vector<DWORD> snapshotProcessesNamed(DWORD session, const char* name) {
  std::vector<DWORD> ids;
  kdms::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return ids;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless dwSize is set.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    DWORD its = 0;
    // The name is tested first, so only matches have their session looked up; a failed lookup
    // leaves the process out.
    if (kdms::equalsAsciiIgnoringCase(entry.szExeFile, name) &&
        ProcessIdToSessionId(entry.th32ProcessID, &its) && its == session)
      ids.push_back(entry.th32ProcessID);
  }
  return ids;
}

}  // namespace testsupport
