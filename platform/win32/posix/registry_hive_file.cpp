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

FileIdentity identityOf(int fd, const struct stat& facts) {
  FileIdentity identity;
  unsigned char counter[4] = {0, 0, 0, 0};
  if (facts.st_size >= 28 && readWhole(fd, counter, sizeof counter, 24))
    identity.counter = uint32_t(counter[0]) << 24 | uint32_t(counter[1]) << 16 |
                       uint32_t(counter[2]) << 8 | counter[3];
  identity.device = facts.st_dev;
  identity.inode = facts.st_ino;
  identity.size = facts.st_size;
  identity.modified = int64_t(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec;
  identity.changed = int64_t(facts.st_ctim.tv_sec) * 1000000000 + facts.st_ctim.tv_nsec;
  return identity;
}

// O_NONBLOCK makes opening a FIFO return at once; the check after it then
// refuses whatever is not a plain file.
int openCheckedHive(const Hive& hive, const std::string& file, int flags, mode_t mode,
                    struct stat* facts) {
  if (!hiveFolderIsSafe(hive, file)) return -1;
  const int fd =
      sys::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return -1;
  if (sys::fstat(fd, facts) != 0 || !hiveFileIsSafe(hive, *facts) ||
      facts->st_size > kLargestHive) {
    sys::close(fd);
    return -1;
  }
  return fd;
}

bool readWhole(int fd, unsigned char* out, size_t size, off_t from) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got =
        sys::pread(fd, out + done, size - done, from + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool asksForWriteAheadLog(const unsigned char* image, size_t size) {
  return size >= 20 && (image[18] == 2 || image[19] == 2);
}

}  // namespace registry
}  // namespace win32posix
