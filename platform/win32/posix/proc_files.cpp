/*
 * Reads files and links under /proc, by process id or relative to an open folder. The forms that
 * take an id build a full path and hand it with AT_FDCWD to the folder forms, which do the
 * reading. Id 0 is refused before anything is opened.
 */
#include "platform/win32/posix/internal/proc_files.h"
#include "platform/win32/posix/internal/system_calls.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace win32posix {

// The caller owns the descriptor and must close it. Names read relative to it stay with this
// process even if its id is reused.
int openProcFolder(DWORD id) {
  if (id == 0) return -1;
  const std::string path = "/proc/" + std::to_string(id);
  return sys::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

namespace {
std::string procPath(DWORD id, const char* name) {
  return "/proc/" + std::to_string(id) + "/" + name;
}
}  // namespace

bool readProcFile(DWORD id, const char* name, std::string* content) {
  return id != 0 && readFileAt(AT_FDCWD, procPath(id, name).c_str(), content);
}

bool readProcLink(DWORD id, const char* name, std::string* target) {
  return id != 0 && readLinkAt(AT_FDCWD, procPath(id, name).c_str(), target);
}

bool readFileAt(int folder, const char* name, std::string* content) {
  const int file = sys::openat(folder, name, O_RDONLY | O_CLOEXEC, 0);
  if (file < 0) return false;
  // Cleared only once the file is open: a failed open leaves *content untouched, while a failed
  // read may leave part of the file in it.
  content->clear();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t got = sys::read(file, buffer, sizeof buffer);
    if (got > 0) {
      content->append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  sys::close(file);
  return ok;
}

bool readLinkAt(int folder, const char* name, std::string* target) {
  char buffer[PATH_MAX];
  const ssize_t length = sys::readlinkat(folder, name, buffer, sizeof buffer);
  // readlinkat cuts a long target without an error, so a completely filled buffer counts as a
  // failure.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return false;
  target->assign(buffer, static_cast<size_t>(length));
  return true;
}

}  // namespace win32posix
