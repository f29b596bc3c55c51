// A writer's turn at a hive file. Internal to posix/: the registry store's
// writing connections use it.
//
// Writers never change a hive file in place. One writer at a time, of any
// account, holds the lock of the file the hive's path names; it reads that
// file, builds the new content in memory and puts a new file in its place
// by a rename. Readers therefore only ever meet a whole file, the one
// before a write or the one after it, whenever a writer stops, and read
// it without a lock, a journal or any file beside it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/win32/posix/internal/registry_hive_file.h"
#include "platform/win32/posix/types.h"

namespace win32posix {
namespace registry {

class HiveWriteLock {
 public:
  HiveWriteLock() = default;
  ~HiveWriteLock();
  HiveWriteLock(const HiveWriteLock&) = delete;
  HiveWriteLock& operator=(const HiveWriteLock&) = delete;

  // Takes the lock of the hive's file, creating an empty one (with `mode`)
  // when there is none. Waits about 5 s for another writer at most:
  // ERROR_SUCCESS, ERROR_BUSY, or ERROR_ACCESS_DENIED for a file or folder
  // that fails the hive's checks or that this process may not write.
  DWORD take(const Hive& hive, const std::string& file, mode_t mode);

  // The locked file, for reading what it holds; valid once taken.
  int fd() const { return fd_; }
  const struct stat& facts() const { return facts_; }

  // Puts a file holding `image` in the locked file's place, with its
  // owner and mode, its content flushed to the disk first. On failure the
  // old file stays and nothing is left beside it: ERROR_DISK_FULL,
  // ERROR_ACCESS_DENIED or ERROR_CANTWRITE.
  DWORD replace(const unsigned char* image, size_t size);

 private:
  std::string file_;
  int fd_ = -1;
  struct stat facts_ {};
};

}  // namespace registry
}  // namespace win32posix
