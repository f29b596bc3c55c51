// What a source compares to tell whether its file moved since it read it,
// without reading it: the folder entry's size and times, and a value kept
// outside the file that its writer changes with it.
#pragma once

#include <cstdint>
#include <string>

namespace kdms {

struct FileStamp {
  bool exists = false;
  uint64_t size = 0;
  // Last write, and creation (a file moved into place anew has its own),
  // in the system's 100 ns units.
  uint64_t lastWrite = 0;
  uint64_t created = 0;
  // Such as the digest the writer stores for the file.
  std::string companion;

  bool operator==(const FileStamp& other) const {
    return exists == other.exists && size == other.size && lastWrite == other.lastWrite &&
           created == other.created && companion == other.companion;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file at `path` (UTF-8) as it stands now, with
// `companion`; a missing or unreadable entry gives exists false.
FileStamp fileStampOf(const std::string& path, std::string companion);

}  // namespace kdms
