#include "platform/win32/posix/file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/path_form.h"

namespace {

// A text-mode reading stream over a binary one, translating as the Windows
// C runtime does: "\r\n" reads as "\n", and 0x1A ends the stream.
struct TextReader {
  std::FILE* file;
  bool ended = false;
};

ssize_t readText(void* cookie, char* out, size_t size) {
  auto* reader = static_cast<TextReader*>(cookie);
  size_t used = 0;
  while (used < size && !reader->ended) {
    const int c = std::fgetc(reader->file);
    if (c == EOF) {
      if (std::ferror(reader->file)) return used > 0 ? static_cast<ssize_t>(used) : -1;
      break;
    }
    if (c == 0x1A) {
      reader->ended = true;
      break;
    }
    if (c == '\r') {
      const int after = std::fgetc(reader->file);
      if (after == '\n') {
        out[used++] = '\n';
        continue;
      }
      if (after != EOF) std::ungetc(after, reader->file);
    }
    out[used++] = static_cast<char>(c);
  }
  return static_cast<ssize_t>(used);
}

int closeText(void* cookie) {
  auto* reader = static_cast<TextReader*>(cookie);
  const int result = std::fclose(reader->file);
  delete reader;
  return result;
}

std::FILE* openTextReader(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  auto* reader = new TextReader{file};
  cookie_io_functions_t functions = {};
  functions.read = readText;
  functions.close = closeText;
  std::FILE* stream = fopencookie(reader, "r", functions);
  if (stream == nullptr) {
    std::fclose(file);
    delete reader;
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
  if (file.empty() || stat(file.c_str(), &info) != 0) {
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
  if (stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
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
