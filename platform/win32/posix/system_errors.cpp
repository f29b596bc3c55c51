/*
 * Turns errno values into Win32 error codes. nameError settles the failures that depend on the
 * path and on how links are treated, and leaves the rest to systemError; readError covers reads
 * separately. These three only return a code, while statusOfName also sets the last error.
 */
#include "platform/win32/posix/internal/system_errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/path_form.h"
#include "platform/win32/posix/internal/system_calls.h"

namespace win32posix {
namespace {

// True when the folder `path` lies in is missing (or is no folder). A name
// without a folder part lies in one that is there.
bool folderMissing(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // For "/a" the cut would leave an empty path, which stat rejects, so the root would seem
  // missing.
  if (slash == std::string::npos || slash == 0) return false;
  struct stat info;
  return sys::stat(path.substr(0, slash).c_str(), &info) != 0;
}

}  // namespace

DWORD nameError(int error, const std::string& path, Sought sought, Links links) {
  switch (error) {
    case ENOENT:
      // ENOENT does not tell which part is absent: for "/a/b/c" a second stat, of "/a/b", decides.
      if (sought == Sought::kFolder || folderMissing(path)) return ERROR_PATH_NOT_FOUND;
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      // With O_DIRECTORY the name itself may be a file.
      return sought == Sought::kFolder && links == Links::kRefused ? ERROR_ACCESS_DENIED
                                                                   : ERROR_PATH_NOT_FOUND;
    case ELOOP:
      return links == Links::kRefused ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return systemError(error);
  }
}

DWORD systemError(int error) {
  switch (error) {
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

bool statusOfName(LPCWSTR path, struct stat* info) {
  const std::string file = posixPath(path);
  if (file.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (sys::stat(file.c_str(), info) != 0) {
    // errno is copied into the argument first, so the stat in folderMissing cannot change the
    // error being translated.
    SetLastError(nameError(errno, file, Sought::kFile, Links::kFollowed));
    return false;
  }
  return true;
}

DWORD readError(int error) {
  // A non-blocking descriptor with nothing to read yet is told apart from a failed read.
  return error == EAGAIN || error == EWOULDBLOCK ? ERROR_NO_DATA : ERROR_READ_FAULT;
}

}  // namespace win32posix
