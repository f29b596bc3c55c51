// Which file holds a hive, and whether it may be trusted. Internal to
// posix/: the registry store opens hives through these.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace win32posix {
namespace registry {

// Which hive: the machine's, or the one of the user with `uid`.
struct Hive {
  bool machine = false;
  uid_t uid = 0;
};

// The hive's database file; empty when it cannot be told (a user without
// a home folder, or the defaults refused: internal/own_folders.h).
std::string hiveFile(const Hive& hive);

// Creates the folders of `file` that are missing, each with `mode`.
bool makeFolderOf(const std::string& file, mode_t mode);

// Which file, with which content, a path named when it was looked at.
// Writers of the store never change a hive file in place, so the same file
// holds the same bytes; its size, its times and the change counter of its
// header (which SQLite raises at each commit in place) tell a file that
// another program changed in place.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;
  uint32_t counter = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified == other.modified && changed == other.changed && counter == other.counter;
  }
};
// The identity of the open file `fd` with `facts`.
FileIdentity identityOf(int fd, const struct stat& facts);

// The folder of a hive file: a folder itself, no link to one, of a trusted
// owner (root, the process's user and, for a user's hive, that user), and
// where no one else may replace a file.
bool hiveFolderIsSafe(const Hive& hive, const std::string& file);

// A hive file as opened (never through a link): a plain file of a trusted
// owner that no one else may write.
bool hiveFileIsSafe(const Hive& hive, const struct stat& facts);

// Opens a hive file whose folder and file pass the checks above, and
// gives its facts: never through a link and never waiting (a FIFO or a
// device in the hive's place is refused at once, not opened for good).
// `flags` is O_RDONLY, or O_RDWR | O_CREAT with the `mode` of a new file.
// -1 when the file is missing, refused or cannot be opened.
int openCheckedHive(const Hive& hive, const std::string& file, int flags, mode_t mode,
                    struct stat* facts);

// Reads `size` bytes of `fd` from `from` on into `out`: false unless all
// of them came.
bool readWhole(int fd, unsigned char* out, size_t size, off_t from = 0);

// The most a hive file may hold: a larger one is none of ours.
constexpr off_t kLargestHive = off_t(1) << 30;

// Whether a database image's header asks for a write-ahead log: the file
// format's read and write versions (bytes 18 and 19) are 2 then. Hives
// never keep one.
bool asksForWriteAheadLog(const unsigned char* image, size_t size);

}  // namespace registry
}  // namespace win32posix
