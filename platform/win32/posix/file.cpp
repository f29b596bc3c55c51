#include "platform/win32/posix/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/kernel_object.h"
#include "platform/win32/posix/internal/path_form.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "platform/win32/posix/internal/system_errors.h"

namespace {

// A text-mode reading stream over a file, translating as the Windows C
// runtime does: "\r\n" reads as "\n", and 0x1A ends the stream. Reads the
// file itself, so that a failed read shows as the stream's error.
struct TextReader {
  int fd = -1;
  bool ended = false;
  bool failed = false;
  size_t at = 0;
  size_t filled = 0;
  unsigned char buffer[16384];
};

constexpr int kEnd = -1;
constexpr int kFailed = -2;

// The next byte of the file, kEnd at its end, kFailed after a read error.
int nextByte(TextReader* reader) {
  if (reader->at == reader->filled) {
    if (reader->failed) return kFailed;
    ssize_t got;
    do {
      got = win32posix::sys::read(reader->fd, reader->buffer, sizeof reader->buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      reader->failed = true;
      return kFailed;
    }
    if (got == 0) return kEnd;
    reader->at = 0;
    reader->filled = static_cast<size_t>(got);
  }
  return reader->buffer[reader->at++];
}

void putBack(TextReader* reader) { --reader->at; }

ssize_t readText(void* cookie, char* out, size_t size) {
  auto* reader = static_cast<TextReader*>(cookie);
  size_t used = 0;
  while (used < size && !reader->ended) {
    const int c = nextByte(reader);
    if (c == kFailed) return used > 0 ? static_cast<ssize_t>(used) : -1;
    if (c == kEnd) break;
    if (c == 0x1A) {
      reader->ended = true;
      break;
    }
    if (c == '\r') {
      const int after = nextByte(reader);
      if (after == '\n') {
        out[used++] = '\n';
        continue;
      }
      // A byte taken from the buffer goes back; an end or a failure shows
      // again at the next read.
      if (after >= 0) putBack(reader);
    }
    out[used++] = static_cast<char>(c);
  }
  return static_cast<ssize_t>(used);
}

int closeText(void* cookie) {
  auto* reader = static_cast<TextReader*>(cookie);
  const int result = win32posix::sys::close(reader->fd);
  delete reader;
  return result;
}

std::FILE* openTextReader(const std::string& path) {
  const int fd = win32posix::sys::open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  auto* reader = new TextReader();
  reader->fd = fd;
  cookie_io_functions_t functions = {};
  functions.read = readText;
  functions.close = closeText;
  std::FILE* stream = fopencookie(reader, "r", functions);
  if (stream == nullptr) {
    const int error = errno;
    win32posix::sys::close(fd);
    delete reader;
    errno = error;
  }
  return stream;
}

// The mode in the narrow form fopen takes, or empty when it holds anything
// beyond the C runtime's letters.
std::string narrowMode(LPCWSTR mode) {
  std::string narrow;
  for (; mode != nullptr && *mode != 0; ++mode) {
    if (std::strchr("rwa+bt", static_cast<int>(*mode)) == nullptr) return std::string();
    narrow += static_cast<char>(*mode);
  }
  return narrow;
}

// A file opened by CreateFileW: its descriptor, closed with the handle.
class FileObject : public win32posix::KernelObject {
 public:
  explicit FileObject(int descriptor) : descriptor_(descriptor) {}
  ~FileObject() override { win32posix::sys::close(descriptor_); }
  int descriptor() const { return descriptor_; }

 private:
  const int descriptor_;
};

// The file's status, or false with ERROR_INVALID_HANDLE.
bool statusOf(HANDLE file, struct stat& info) {
  const FileObject* object = win32posix::handleAs<FileObject>(file);
  if (object == nullptr || win32posix::sys::fstat(object->descriptor(), &info) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD /*shareMode*/,
                          _SECURITY_ATTRIBUTES* /*security*/, DWORD disposition, DWORD /*flags*/,
                          HANDLE /*templateFile*/) {
  if (access != GENERIC_READ || disposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string file = win32posix::posixPath(path);
  if (file.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking, so that neither the open nor a read waits on a FIFO;
  // no effect on regular files.
  const int descriptor =
      win32posix::sys::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (descriptor < 0) {
    SetLastError(
        win32posix::nameError(errno, file, win32posix::Sought::kFile, win32posix::Links::kFollowed));
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  if (win32posix::sys::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
    win32posix::sys::close(descriptor);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto* object = new (std::nothrow) FileObject(descriptor);
  if (object == nullptr) {
    win32posix::sys::close(descriptor);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return object->handle();
}

DWORD WINAPI GetFileType(HANDLE file) {
  struct stat info;
  if (!statusOf(file, info)) return FILE_TYPE_UNKNOWN;
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(info.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(info.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  struct stat info;
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!statusOf(file, info)) return FALSE;
  size->QuadPart = static_cast<LONGLONG>(info.st_size);
  return TRUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                     LPOVERLAPPED overlapped) {
  if (read != nullptr) *read = 0;
  const FileObject* object = win32posix::handleAs<FileObject>(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped != nullptr || (buffer == nullptr && toRead > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ssize_t got;
  do {
    got = win32posix::sys::read(object->descriptor(), buffer, toRead);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    SetLastError(win32posix::readError(errno));
    return FALSE;
  }
  if (read != nullptr) *read = static_cast<DWORD>(got);
  return TRUE;
}

BOOL WINAPI PathFileExistsW(LPCWSTR path) {
  struct stat info;
  return win32posix::statusOfName(path, &info) ? TRUE : FALSE;
}

std::FILE* _wfsopen(LPCWSTR path, LPCWSTR mode, int /*shareFlag*/) {
  const std::string file = win32posix::posixPath(path);
  const std::string narrow = narrowMode(mode);
  if (file.empty() || narrow.empty() || std::strchr("rwa", narrow[0]) == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // Windows refuses to open a folder as a stream.
  struct stat info;
  if (win32posix::sys::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EACCES;
    return nullptr;
  }
  const bool binary = narrow.find('b') != std::string::npos;
  if (binary) {
    return std::fopen(file.c_str(), narrow.c_str());
  }
  if (narrow != "r" && narrow != "rt") {
    errno = EINVAL;
    return nullptr;
  }
  return openTextReader(file);
}

}  // extern "C"
