#include "platform/win32/posix/toolhelp.h"
#include "platform/win32/session_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/ascii_case.h"
#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/kernel_object.h"
#include "platform/win32/posix/internal/process_object.h"
#include "platform/win32/posix/internal/proc_files.h"
#include "platform/win32/posix/text.h"
#include "platform/win32/posix/internal/system_calls.h"

namespace win32posix {
namespace {

class SnapshotObject : public KernelObject {
 public:
  std::vector<PROCESSENTRY32W> entries;
  // Index of the entry the next step hands out; once it equals the size of `entries`, the walk is
  // over.
  size_t next = 0;
};

// Picks the process folders out of /proc: "123" gives 123, while "self", "12a", "0" and "012" are
// refused. `id` is written only on success.
bool parseProcessId(const char* name, DWORD* id) {
  if (name[0] < '1' || name[0] > '9') return false;
  char* end = nullptr;
  // strtoul reports overflow through errno but never clears it, so an older error would make a
  // good id fail.
  errno = 0;
  const unsigned long value = std::strtoul(name, &end, 10);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul) return false;
  *id = static_cast<DWORD>(value);
  return true;
}

// What a process's "stat" file tells: "pid (comm) state ppid ... flags ...
// num_threads ...".
struct StatFacts {
  std::string command;  // the kernel's command name
  DWORD parent = 0;
  DWORD threads = 0;
  bool kernelThread = false;
};

// The kernel marks its own threads so in the flags field.
constexpr unsigned long kKernelThreadFlag = 0x00200000ul;
// The kernel keeps a command name of at most this many bytes.
constexpr size_t kCommandNameLimit = 15;

// False means only that the file could not be read. Text without a bracketed name still gives true
// with the defaults, so such a process is listed with an empty name and zeros.
bool readStat(DWORD id, StatFacts* facts) {
  std::string stat;
  if (!readProcFile(id, "stat", &stat)) return false;
  const size_t open = stat.find('(');
  // The last bracket is sought because a command name may itself hold brackets and spaces: "7 (a)
  // b) S 1" gives "a) b".
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return true;
  facts->command = stat.substr(open + 1, close - open - 1);
  // Fields after the command name, from the state (field 3) on; only the
  // first eighteen are wanted.
  const char* at = stat.c_str() + close + 1;
  // `field` is the documented field number less 3: 1 is the parent (4), 6 the flags (9), 17 the
  // thread count (20). The state is a letter, on which strtoul does not move, so the step to the
  // next field goes by spaces and not by `end`.
  for (int field = 0; field <= 17 && *at != '\0'; ++field) {
    while (*at == ' ') ++at;
    char* end = nullptr;
    const unsigned long value = std::strtoul(at, &end, 10);
    if (field == 1) facts->parent = static_cast<DWORD>(value);
    if (field == 6) facts->kernelThread = (value & kKernelThreadFlag) != 0;
    if (field == 17) facts->threads = static_cast<DWORD>(value);
    while (*at != ' ' && *at != '\0') ++at;
  }
  return true;
}

// The program's file name. The kernel's command name is the file name the
// program was started by, cut to kCommandNameLimit bytes: only a name of
// that length may have been cut, and only for it is the executable's link
// read (own processes, or any as root), so that a walk over the processes
// reads one file of most. The kernel's own threads have no executable.
std::string executableName(DWORD id, const StatFacts& facts) {
  std::string name;
  if (facts.command.size() >= kCommandNameLimit && !facts.kernelThread &&
      readProcLink(id, "exe", &name)) {
    // Linux adds this to the link once the running file has been unlinked, as when an update
    // replaces it: "/opt/tool (deleted)" becomes "tool".
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() &&
        name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
      name.resize(name.size() - deleted.size());
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (!name.empty()) return name;
  }
  return facts.command;
}

// `out` must have room for MAX_PATH units. It is ended first, so an empty or unconvertible name
// leaves an empty string.
void copyName(const std::string& name, WCHAR* out) {
  out[0] = 0;
  if (name.empty()) return;
  const int units = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                        nullptr, 0);
  if (units <= 0) return;
  std::vector<WCHAR> wide(static_cast<size_t>(units));
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), units);
  // One unit is held back for the terminator: of 300 units 259 are kept, and the 0 goes to index
  // 259. The length passed to the conversion counts no terminator, so it is added by hand.
  const size_t kept = std::min(wide.size(), static_cast<size_t>(MAX_PATH - 1));
  std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(kept), out);
  out[kept] = 0;
}

bool readEntry(DWORD id, PROCESSENTRY32W* entry) {
  StatFacts facts;
  if (!readStat(id, &facts)) return false;  // ended meanwhile
  *entry = PROCESSENTRY32W{};
  entry->dwSize = sizeof(PROCESSENTRY32W);
  entry->th32ProcessID = id;
  entry->th32ParentProcessID = facts.parent;
  entry->cntThreads = facts.threads;
  copyName(executableName(id, facts), entry->szExeFile);
  return true;
}

// The ids of /proc in ascending order (a snapshot's order); false when
// /proc cannot be listed.
bool processIds(std::vector<DWORD>* ids) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  while (dirent* item = readdir(proc)) {
    DWORD id = 0;
    if (parseProcessId(item->d_name, &id)) ids->push_back(id);
  }
  closedir(proc);
  std::sort(ids->begin(), ids->end());
  return true;
}

// Shared by the first and next calls. A refused call returns before the cursor is touched, and at
// the end the cursor stays put, so further next calls keep failing until a first call rewinds it.
BOOL step(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  auto* object = handleAs<SnapshotObject>(snapshot);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (first) object->next = 0;
  if (object->next >= object->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // Copying the stored entry overwrites dwSize, so the caller's own value, which may be larger
  // than this structure, is put back.
  const DWORD size = entry->dwSize;
  *entry = object->entries[object->next++];
  entry->dwSize = size;
  return TRUE;
}

}  // namespace

ProcessObject::~ProcessObject() {
  if (folder_ >= 0) sys::close(folder_);
}

bool ProcessObject::effectiveUser(uid_t* uid) const { return effectiveUserOf(folder_, uid); }

bool ProcessObject::ended(DWORD* code) const {
  *code = 0;
  std::string stat;
  if (!readFileAt(folder_, "stat", &stat)) return true;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  if (state != 'Z' && state != 'X') return false;
  // The exit status is the 52nd field, the 50th after the command name.
  const char* at = stat.c_str() + close + 1;
  for (int field = 0; field < 49 && *at != '\0'; ++field) {
    while (*at == ' ') ++at;
    while (*at != ' ' && *at != '\0') ++at;
  }
  const unsigned long status = std::strtoul(at, nullptr, 10);
  // As a shell reports it: the exit status, or 128 + the signal that ended it.
  *code = static_cast<DWORD>((status & 0x7f) == 0 ? (status >> 8) & 0xff : 128 + (status & 0x7f));
  return true;
}

// Reads through the folder's descriptor rather than by id, so the answer concerns the process that
// descriptor was opened on. `uid` is written only on success.
bool effectiveUserOf(int procFolder, uid_t* uid) {
  std::string status;
  if (!readFileAt(procFolder, "status", &status)) return false;
  // The leading newline ties the match to the start of a line, so "Uid:" inside a process name on
  // the first line is not taken for it.
  const std::string key = "\nUid:";
  const size_t at = status.find(key);
  if (at == std::string::npos) return false;
  // "Uid:\treal\teffective\tsaved\tfilesystem"
  char* end = nullptr;
  const char* text = status.c_str() + at + key.size();
  // This pass only steps over the real id; the second number is the one kept. "1000 0 0 0" gives
  // 0.
  std::strtoul(text, &end, 10);
  if (end == text) return false;
  const char* second = end;
  const unsigned long effective = std::strtoul(second, &end, 10);
  if (end == second) return false;
  *uid = static_cast<uid_t>(effective);
  return true;
}

}  // namespace win32posix

extern "C" {

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD /*processId*/) {
  if ((flags & TH32CS_SNAPPROCESS) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<DWORD> ids;
  if (!win32posix::processIds(&ids)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto* snapshot = new win32posix::SnapshotObject;
  snapshot->entries.reserve(ids.size());
  for (DWORD id : ids) {
    PROCESSENTRY32W entry;
    if (win32posix::readEntry(id, &entry)) snapshot->entries.push_back(entry);
  }
  return snapshot->handle();
}

BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  return win32posix::step(snapshot, entry, true);
}

BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  return win32posix::step(snapshot, entry, false);
}

BOOL WINAPI ProcessIdToSessionId(DWORD processId, DWORD* sessionId) {
  const pid_t session = processId == 0 || processId > 0x7FFFFFFFu
                            ? -1
                            : win32posix::sys::getsid(static_cast<pid_t>(processId));
  if (sessionId == nullptr || session < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *sessionId = static_cast<DWORD>(session);
  return TRUE;
}

HANDLE WINAPI OpenProcess(DWORD access, BOOL /*inheritHandle*/, DWORD processId) {
  const int folder = win32posix::openProcFolder(processId);
  if (folder < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uid_t owner = 0;
  const uid_t self = geteuid();
  // An owner that cannot be read counts as denied, for root too. The check uses the same
  // descriptor the handle will keep, so an id reused in between cannot mix up two processes.
  if (!win32posix::effectiveUserOf(folder, &owner) || (self != 0 && owner != self)) {
    win32posix::sys::close(folder);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The object takes over the descriptor and closes it in its destructor; the refusal above has to
  // close it itself.
  return (new win32posix::ProcessObject(folder, access))->handle();
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  const auto* object = win32posix::handleAs<win32posix::ProcessObject>(process);
  if (object == nullptr || exitCode == nullptr) {
    SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD code = 0;
  *exitCode = object->ended(&code) ? code : STILL_ACTIVE;
  return TRUE;
}

}  // extern "C"

namespace win32seam {

std::vector<DWORD> sessionProcessesNamed(DWORD session, const char* name) {
  std::vector<DWORD> ids, named;
  if (name == nullptr || !win32posix::processIds(&ids)) return named;
  for (DWORD id : ids) {
    // One system call per process; the process's files only in the session.
    if (id > 0x7FFFFFFFu) continue;
    const pid_t its = win32posix::sys::getsid(static_cast<pid_t>(id));
    if (its < 0 || static_cast<DWORD>(its) != session) continue;
    PROCESSENTRY32W entry;
    // Named as a snapshot names it; a process that ended meanwhile is left
    // out, as a snapshot leaves it out.
    if (win32posix::readEntry(id, &entry) && kdms::equalsAsciiIgnoringCase(entry.szExeFile, name))
      named.push_back(id);
  }
  return named;
}

}  // namespace win32seam
