#include "core/config_file_reader.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/handles/scoped_handle.h"
#include "platform/text/text_convert.h"
#include "platform/text/wide_string.h"
#include "platform/win32/win32.h"

namespace kdms {
namespace {

// A regular file opened for reading, or none.
ScopedHandle openRegularFile(const std::string& path) {
  if (path.empty()) return ScopedHandle();
  const WString wide = utf8ToWide(path);
  if (wide.empty()) return ScopedHandle();
  ScopedHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return ScopedHandle();
  return file;
}

// The C runtime's text mode: "\r\n" becomes "\n", 0x1A ends the text.
void translateTextMode(std::string& bytes) {
  const size_t end = std::min(bytes.find('\x1a'), bytes.size());
  size_t out = 0;
  for (size_t in = 0; in < end; ++in) {
    if (bytes[in] == '\r' && in + 1 < end && bytes[in + 1] == '\n') continue;
    bytes[out++] = bytes[in];
  }
  bytes.resize(out);
}

// Every byte of `file`, at most kConfigFileLimit; false past the limit or
// on a read error.
bool readAll(HANDLE file, std::string& bytes) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > kConfigFileLimit)
    return false;
  bytes.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof(buffer), &read, nullptr)) return false;
    if (read == 0) return true;
    // A file that grows while it is read is held to the same limit.
    if (read > kConfigFileLimit - bytes.size()) return false;
    bytes.append(buffer, read);
  }
}

}  // namespace

bool configFileOpens(const std::string& path) { return openRegularFile(path).isValid(); }

bool readConfigFile(const std::string& path, std::string& content) {
  content.clear();
  ScopedHandle file = openRegularFile(path);
  if (!file) return false;
  try {
    std::string bytes;
    if (!readAll(file.get(), bytes)) return false;
    translateTextMode(bytes);
    content = std::move(bytes);
    return true;
  } catch (const std::bad_alloc&) {
    content.clear();
    return false;
  }
}

}  // namespace kdms
