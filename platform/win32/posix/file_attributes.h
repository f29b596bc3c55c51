// What a file's folder entry says about it: attributes, times and size.
#pragma once

#include "platform/win32/posix/threadpool.h"
#include "platform/win32/posix/types.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

typedef enum _GET_FILEEX_INFO_LEVELS {
  GetFileExInfoStandard,
  GetFileExMaxInfoLevel
} GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

extern "C" {

// Fills a WIN32_FILE_ATTRIBUTE_DATA for the file or folder at `path`
// (GetFileExInfoStandard only; another level fails with
// ERROR_INVALID_PARAMETER). Times are system times in 100 ns units since
// 1601, at the file system's full resolution. Differences from Windows:
// POSIX keeps no creation time, so ftCreationTime is the time of the last
// change of the entry (ctime); FILE_ATTRIBUTE_READONLY means that the
// owner may not write. ERROR_FILE_NOT_FOUND when there is no such entry,
// ERROR_PATH_NOT_FOUND when a folder of the path is missing.
BOOL WINAPI GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID out);

}  // extern "C"
