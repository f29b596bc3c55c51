// The one translation of a failed system call's errno into the Windows
// error the layer's callers see. Internal to posix/.
//
// Windows tells apart what POSIX does not: a missing file from a missing
// folder on its way, and (where the layer refuses links) a link in a
// name's place from a missing name. The caller says what it sought and
// whether it refused links; the rest follows from errno alone.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/win32/posix/types.h"

namespace win32posix {

// What a call on a name was after.
enum class Sought {
  kFile,    // a file: ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when its folder is missing
  kFolder,  // a folder: missing is ERROR_PATH_NOT_FOUND
};

// Whether the call followed a link in the name's place (O_NOFOLLOW not
// given) or refused it, which Windows, having no such link, cannot say
// but as ERROR_ACCESS_DENIED. A folder opened with O_DIRECTORY refuses a
// file in its place the same way.
enum class Links { kFollowed, kRefused };

// The Windows error of `error`, set by a call on the POSIX path `path`.
// ENOENT, ENOTDIR, ELOOP and ENAMETOOLONG are told by what was sought;
// everything else as systemError.
DWORD nameError(int error, const std::string& path, Sought sought, Links links);

// The Windows error of `error`, set by a call that names no path (or for
// which the path does not matter): no memory, a full disk (ENOSPC, EDQUOT,
// EFBIG), otherwise ERROR_ACCESS_DENIED.
DWORD systemError(int error);

// The status of the file or folder a caller names (Windows form), links
// followed; false with the last error set as a Windows lookup of the name
// sets it (an empty or unconvertible name: ERROR_FILE_NOT_FOUND).
bool statusOfName(LPCWSTR path, struct stat* info);

// The Windows error of a failed read of an open file: ERROR_NO_DATA when
// nothing is there yet (a pipe without a writer's bytes), otherwise
// ERROR_READ_FAULT.
DWORD readError(int error);

}  // namespace win32posix
