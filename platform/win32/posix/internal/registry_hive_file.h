// Which file holds a hive, and whether it may be trusted. Internal to
// posix/: the registry store opens hives through these.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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

// Which file a path named when it was looked at.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The folder of a hive file: a folder itself, no link to one, of a trusted
// owner (root, the process's user and, for a user's hive, that user), and
// where no one else may replace a file.
bool hiveFolderIsSafe(const Hive& hive, const std::string& file);

// A hive file as opened (never through a link): a plain file of a trusted
// owner that no one else may write.
bool hiveFileIsSafe(const Hive& hive, const struct stat& facts);

enum class HiveHeader { kUnreadable, kRollbackJournal, kWriteAheadLog };

// Which journal the hive file's header asks for, and which file it is
// (`identity`, set unless unreadable). A file that fails the checks above
// or does not open is unreadable.
HiveHeader readHiveHeader(const Hive& hive, const std::string& file, FileIdentity* identity);

}  // namespace registry
}  // namespace win32posix
