#include "platform/win32/posix/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/path_form.h"
#include "platform/win32/posix/system_calls.h"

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

}  // namespace

extern "C" {

BOOL WINAPI PathFileExistsW(LPCWSTR path) {
  const std::string file = win32posix::posixPath(path);
  struct stat info;
  if (file.empty() || win32posix::sys::stat(file.c_str(), &info) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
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
