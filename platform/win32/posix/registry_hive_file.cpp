#include "platform/win32/posix/internal/registry_hive_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/win32/posix/internal/own_folders.h"
#include "platform/win32/posix/internal/system_calls.h"

namespace win32posix {
namespace registry {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string homeOf(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384u);
  passwd entry;
  passwd* found = nullptr;
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::string();
  return found->pw_dir;
}

// The user's configuration folder: for the process's own user as the XDG
// rules give it, for anyone else the default below their home.
std::string configFolderOf(uid_t uid) {
  if (uid == geteuid()) {
    const std::string xdg = environment("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    const std::string home = environment("HOME");
    if (!home.empty() && home[0] == '/') return home + "/.config";
  }
  const std::string home = homeOf(uid);
  return home.empty() ? std::string() : home + "/.config";
}

// Who may own a hive or its folder: root, the process's user and, for a
// user's hive, that user. A file of anyone else may have been planted to
// choose values (InstallRoot decides where modules are loaded from).
bool trustedOwner(const Hive& hive, uid_t owner) {
  return owner == 0 || owner == geteuid() || (!hive.machine && owner == hive.uid);
}

}  // namespace

std::string hiveFile(const Hive& hive) {
  const std::string dir = environment("DOMAINSVC_REGISTRY_DIR");
  const std::string name =
      hive.machine ? std::string("machine.db") : "user-" + std::to_string(hive.uid) + ".db";
  if (!dir.empty()) return dir + "/" + name;
  if (defaultFoldersRefused()) return std::string();
  if (hive.machine) return "/var/lib/domainsvc/registry/" + name;
  const std::string config = configFolderOf(hive.uid);
  return config.empty() ? std::string() : config + "/domainsvc/registry/" + name;
}

// Creates the folders of `file` that are missing, each with `mode`.
bool makeFolderOf(const std::string& file, mode_t mode) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string folder = file.substr(0, slash);
  struct stat info;
  if (sys::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (!makeFolderOf(folder, mode)) return false;
  return sys::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

// The folder of a hive file: a folder itself, no link to one, of a trusted
// owner, and where no one else may replace a file. Others may add files to
// a shared folder with the sticky bit, but never replace ours: a hive's own
// checks then suffice.
bool hiveFolderIsSafe(const Hive& hive, const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string folder = slash == 0 ? std::string("/") : file.substr(0, slash);
  struct stat facts {};
  if (sys::lstat(folder.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) return false;
  if (!trustedOwner(hive, facts.st_uid)) return false;
  return (facts.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (facts.st_mode & S_ISVTX) != 0;
}

// A hive file as opened (never through a link): a plain file of a trusted
// owner that no one else may write.
bool hiveFileIsSafe(const Hive& hive, const struct stat& facts) {
  return S_ISREG(facts.st_mode) && trustedOwner(hive, facts.st_uid) &&
         (facts.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The file format's read and write versions (header bytes 18 and 19) are 2
// in a database that keeps a write-ahead log. A file this process cannot
// open is one SQLite could not open either; telling so here spares
// starting SQLite for a hive that does not exist. A hive that fails the
// checks above is unreadable too.
HiveHeader readHiveHeader(const Hive& hive, const std::string& file, FileIdentity* identity) {
  if (!hiveFolderIsSafe(hive, file)) return HiveHeader::kUnreadable;
  const int fd = sys::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return HiveHeader::kUnreadable;
  struct stat facts {};
  const bool known = sys::fstat(fd, &facts) == 0 && hiveFileIsSafe(hive, facts);
  unsigned char versions[2] = {0, 0};
  const ssize_t got = known ? sys::pread(fd, versions, sizeof versions, 18) : 0;
  sys::close(fd);
  if (!known) return HiveHeader::kUnreadable;
  identity->device = facts.st_dev;
  identity->inode = facts.st_ino;
  const bool writeAheadLog =
      got == static_cast<ssize_t>(sizeof versions) && (versions[0] == 2 || versions[1] == 2);
  return writeAheadLog ? HiveHeader::kWriteAheadLog : HiveHeader::kRollbackJournal;
}

}  // namespace registry
}  // namespace win32posix
