/*
 * Counts a path as existing when stat reaches its target, so a dangling symbolic link counts as
 * missing.
 */
#include <sys/stat.h>

#include "platform/win32/posix/path_form.h"

extern "C" {

BOOL WINAPI PathFileExistsW(LPCWSTR path) {
  const std::string file = win32posix::posixPath(path);
  struct stat info;
  if (file.empty() || stat(file.c_str(), &info) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
