#include "platform/win32/posix/internal/registry_hive_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "platform/win32/posix/internal/system_errors.h"

namespace win32posix {
namespace registry {
namespace {

// Writers queue behind each other; a writer stuck for longer than this is
// taken as a fault.
constexpr std::chrono::milliseconds kWriterWait(5000);

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A failed step of putting the new file in place: the layer's translation
// for a full disk, no memory or no right, any other fault as a write that
// could not be made.
DWORD failureOf(int error) {
  const DWORD translated = systemError(error);
  const bool refused = error == EACCES || error == EPERM || error == EROFS;
  return translated == ERROR_ACCESS_DENIED && !refused ? ERROR_CANTWRITE : translated;
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = sys::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

void removeFile(const std::string& path) { sys::unlinkat(AT_FDCWD, path.c_str(), 0); }

// A new file beside the hive, created here and by no one else. What a
// killed writer left under the first name is ours to remove; a file of
// someone else's there (a shared folder) leaves the second.
int createBeside(const std::string& file, std::string* made) {
  const std::string names[] = {file + ".new", file + ".new-" + std::to_string(getpid())};
  for (const std::string& name : names) {
    removeFile(name);
    const int fd = sys::open(name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      *made = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EACCES;
  return -1;
}

}  // namespace

HiveWriteLock::~HiveWriteLock() {
  if (fd_ >= 0) sys::close(fd_);
}

// The lock is the file's own: a writer that got it on a file another
// writer has since replaced lets it go and takes the new file's.
DWORD HiveWriteLock::take(const Hive& hive, const std::string& file, mode_t mode) {
  file_ = file;
  const auto deadline = std::chrono::steady_clock::now() + kWriterWait;
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    struct stat facts {};
    const int fd = openCheckedHive(hive, file, O_RDWR | O_CREAT, mode, &facts);
    if (fd < 0) return ERROR_ACCESS_DENIED;
    int locked = -1;
    while ((locked = sys::flock(fd, LOCK_EX | LOCK_NB)) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(pause);
      if (pause < std::chrono::milliseconds(5)) pause *= 2;
    }
    struct stat named {};
    if (locked == 0 && sys::lstat(file.c_str(), &named) == 0 && sameFile(named, facts) &&
        sys::fstat(fd, &facts_) == 0) {
      fd_ = fd;
      return ERROR_SUCCESS;
    }
    sys::close(fd);
    if (locked != 0 || std::chrono::steady_clock::now() >= deadline) return ERROR_BUSY;
  }
}

DWORD HiveWriteLock::replace(const unsigned char* image, size_t size) {
  std::string made;
  const int fd = createBeside(file_, &made);
  if (fd < 0) return failureOf(errno);
  // Root writing a user's hive leaves it that user's. Anyone else may
  // write only a hive of their own.
  const bool owned = geteuid() != 0 ||
                     (facts_.st_uid == 0 && facts_.st_gid == getegid()) ||
                     sys::fchown(fd, facts_.st_uid, facts_.st_gid) == 0;
  bool written = owned && sys::fchmod(fd, facts_.st_mode & 0755) == 0 &&
                 writeAll(fd, image, size) && sys::fsync(fd) == 0;
  int error = errno;
  if (sys::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  // The content is on the disk before the name moves, so that no crash
  // leaves a hive cut short in the old one's place. The rename reaches the
  // disk with the file system's next commit, as Windows writes a key's
  // changes lazily: until then a crash gives the old hive back, whole.
  if (!written || sys::rename(made.c_str(), file_.c_str()) != 0) {
    if (written) error = errno;
    removeFile(made);
    return owned ? failureOf(error) : ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

}  // namespace registry
}  // namespace win32posix
