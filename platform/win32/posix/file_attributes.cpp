#include "platform/win32/posix/file_attributes.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/system_errors.h"

namespace {

// 11644473600 seconds from 1601 to 1970, times 10000000 ticks a second.
constexpr int64_t kUnixEpochIn1601Ticks = 116444736000000000;

FILETIME fileTimeOf(const struct timespec& time) {
  // One second and 250 ns after 1970 gives 116444736010000002; the remainder below 100 ns is
  // dropped.
  const uint64_t ticks = static_cast<uint64_t>(kUnixEpochIn1601Ticks +
                                               static_cast<int64_t>(time.tv_sec) * 10000000 +
                                               time.tv_nsec / 100);
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  out.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return out;
}

}  // namespace

extern "C" {

BOOL WINAPI GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID out) {
  if (level != GetFileExInfoStandard || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat info;
  if (!win32posix::statusOfName(path, &info)) return FALSE;
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(out);
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  data->dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  data->ftCreationTime = fileTimeOf(info.st_ctim);
  data->ftLastAccessTime = fileTimeOf(info.st_atim);
  data->ftLastWriteTime = fileTimeOf(info.st_mtim);
  const uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  return TRUE;
}

}  // extern "C"
