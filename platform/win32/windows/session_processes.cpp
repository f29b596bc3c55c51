#include "platform/win32/session_processes.h"

#include "platform/text/ascii_case.h"

namespace win32seam {
std::vector<DWORD> sessionProcessesNamed(DWORD session, const char* name) {
  std::vector<DWORD> ids;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (!kdms::equalsAsciiIgnoringCase(entry.szExeFile, name)) continue;
    DWORD its = 0;
    if (ProcessIdToSessionId(entry.th32ProcessID, &its) && its == session)
      ids.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return ids;
}

}  // namespace win32seam
