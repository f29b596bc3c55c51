// The POSIX layer's read, replaced through its table of system calls.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/posix/internal/system_calls.h"
#include "tests/platform/read_hook.h"

namespace platformtest {
namespace {

ScopedReadHook* g_hook = nullptr;
ino_t g_inode = 0;
dev_t g_device = 0;

bool isTarget(int fd) {
  struct stat facts {};
  return fstat(fd, &facts) == 0 && facts.st_ino == g_inode && facts.st_dev == g_device;
}

ssize_t realRead(int fd, void* out, size_t size) {
  return win32posix::originalSystemCall("read", &realRead)(fd, out, size);
}

ssize_t hookedRead(int fd, void* out, size_t size) {
  if (g_hook == nullptr || !isTarget(fd)) return realRead(fd, out, size);
  g_hook->beforeRead();
  const ssize_t got = realRead(fd, out, size);
  if (got >= 0) g_hook->afterRead(static_cast<size_t>(got));
  return got;
}

}  // namespace

bool ScopedReadHook::install(const std::string& path) {
  struct stat facts {};
  if (g_hook != nullptr || stat(path.c_str(), &facts) != 0) return false;
  if (!win32posix::setSystemCall("read", &hookedRead)) return false;
  g_inode = facts.st_ino;
  g_device = facts.st_dev;
  g_hook = this;
  return true;
}

void ScopedReadHook::remove() {
  win32posix::setSystemCall("read", win32posix::originalSystemCall("read", &realRead));
  g_hook = nullptr;
}

}  // namespace platformtest
