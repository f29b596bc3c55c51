#include "platform/win32/posix/internal/object_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/own_folders.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "platform/win32/posix/internal/system_errors.h"

namespace win32posix {
namespace {

// The holdings of this module that are still open, and the folders it
// has swept. Never deleted: the exit handler runs after static
// destructors may have closed handles.
struct Holdings {
  std::mutex mutex;
  std::unordered_set<ObjectFileHold*> open;
  std::unordered_set<std::string> swept;
};

void releaseAllAtExit();

Holdings& holdings() {
  static Holdings* const instance = [] {
    auto* made = new Holdings;
    std::atexit(releaseAllAtExit);
    return made;
  }();
  return *instance;
}

// A process that exits without closing its handles (the library keeps
// its listeners to the end) still gives up what it holds, so that the
// last one out removes the files. The mappings stay: threads that still
// run meanwhile keep working objects, which no other process sees any
// more.
void releaseAllAtExit() {
  Holdings& h = holdings();
  std::vector<ObjectFileHold::Released> open;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    for (ObjectFileHold* hold : h.open) open.push_back(hold->takeLocked());
  }
  for (const ObjectFileHold::Released& released : open) ObjectFileHold::finish(released);
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string text(name);
  for (char& c : text)
    if (c == '/') c = '_';
  return text;
}

// The folder, created when missing and refused when anyone but us could
// place or replace files in it. -1 with the last error set.
int openObjectFolder(const std::string& path, bool create) {
  if (create && sys::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastError(nameError(errno, path, Sought::kFolder, Links::kFollowed));
    return -1;
  }
  const int dir = sys::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (dir < 0) {
    // A symbolic link in the folder's place ends here (ELOOP or ENOTDIR).
    SetLastError(nameError(errno, path, Sought::kFolder, Links::kRefused));
    return -1;
  }
  struct stat info {};
  if (sys::fstat(dir, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    sys::close(dir);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return dir;
}

// True when the file is an object file that nobody holds; `fd` is open on
// it without a lock.
bool isAbandonedObject(int fd) {
  struct stat info {};
  if (sys::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      info.st_size != static_cast<off_t>(kObjectFileSize))
    return false;
  uint32_t magic = 0;
  if (sys::pread(fd, &magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
      magic != kObjectMagic)
    return false;
  return lockFile(fd, LOCK_EX | LOCK_NB) == 0;
}

// Removes the object files of `dir` that nobody holds. Only files that are
// objects (size and mark) go: a folder named by DOMAINSVC_OBJECT_DIR may
// hold other things.
void sweep(int dir) {
  const int listed = sys::dup(dir);
  if (listed < 0) return;
  DIR* entries = sys::fdopendir(listed);
  if (entries == nullptr) {
    sys::close(listed);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = sys::readdir(entries)) {
    if (entry->d_name[0] == '.') continue;
    names.emplace_back(entry->d_name);
  }
  sys::closedir(entries);
  for (const std::string& name : names) {
    const int fd =
        sys::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) continue;
    if (isAbandonedObject(fd)) sys::unlinkat(dir, name.c_str(), 0);
    sys::close(fd);
  }
}

}  // namespace

int lockFile(int fd, int operation) {
  int result;
  do {
    result = sys::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

std::string objectFolderPath() {
  const char* chosen = std::getenv("DOMAINSVC_OBJECT_DIR");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  if (defaultFoldersRefused()) return std::string();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/domainsvc-objects";
  const std::string home = homeFolder();
  if (!home.empty()) {
    const std::string cache = home + "/.cache";
    sys::mkdir(cache.c_str(), 0700);  // an existing one stays as it is
    return cache + "/domainsvc-objects-" + hostName();
  }
  return "/tmp/domainsvc-objects-" + std::to_string(geteuid());
}

FolderGuard::FolderGuard(const std::string& path, bool create)
    : dir_(openObjectFolder(path, create)) {
  if (dir_ < 0) return;
  if (lockFile(dir_, LOCK_EX) != 0) {
    sys::close(dir_);
    dir_ = -1;
    SetLastError(ERROR_ACCESS_DENIED);
    return;
  }
  if (!create) return;
  Holdings& h = holdings();
  bool first;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    first = h.swept.insert(path).second;
  }
  if (first) sweep(dir_);
}

FolderGuard::~FolderGuard() {
  if (dir_ >= 0) sys::close(dir_);  // releases the lock
}

ObjectFileHold::ObjectFileHold(int fd, std::string folder, std::string file)
    : fd_(fd), folder_(std::move(folder)), file_(std::move(file)), owner_(getpid()) {
  Holdings& h = holdings();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.open.insert(this);
}

ObjectFileHold::~ObjectFileHold() {
  release();
  Holdings& h = holdings();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.open.erase(this);
}

ObjectFileHold::Released ObjectFileHold::takeLocked() {
  return {std::exchange(fd_, -1), folder_, file_, owner_};
}

void ObjectFileHold::release() {
  Released released;
  {
    Holdings& h = holdings();
    std::lock_guard<std::mutex> lock(h.mutex);
    released = takeLocked();
  }
  finish(released);
}

void ObjectFileHold::finish(const Released& released) {
  if (released.fd < 0) return;
  // A forked child shares the parent's open file, and with it the lock:
  // only closing its copy leaves the parent's holding as it is.
  if (getpid() == released.owner) {
    // A failed attempt may drop our shared lock, which closing drops
    // anyway. The file is removed only when the name still leads to it.
    FolderGuard guard(released.folder, false);
    if (guard.dir() >= 0 && lockFile(released.fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat ours {}, named {};
      if (sys::fstat(released.fd, &ours) == 0 &&
          sys::fstatat(guard.dir(), released.file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          ours.st_dev == named.st_dev && ours.st_ino == named.st_ino)
        sys::unlinkat(guard.dir(), released.file.c_str(), 0);
    }
    sys::close(released.fd);
    return;
  }
  sys::close(released.fd);
}

}  // namespace win32posix
