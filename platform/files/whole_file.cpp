#include "platform/files/whole_file.h"

#include <new>

#include "platform/win32/win32.h"

namespace kdms {
namespace {

// Every byte of `file`, at most `limit`; false past it or on a read error.
bool readAll(HANDLE file, size_t limit, std::string& bytes) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > limit)
    return false;
  bytes.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof(buffer), &read, nullptr)) return false;
    if (read == 0) return true;
    // A file that grows while it is read is held to the same limit.
    if (read > limit - bytes.size()) return false;
    bytes.append(buffer, read);
  }
}

}  // namespace

ScopedHandle openRegularFile(const WString& path) {
  if (path.empty()) return ScopedHandle();
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return ScopedHandle();
  return file;
}

bool readWholeFile(const WString& path, size_t limit, std::string& bytes) {
  bytes.clear();
  const ScopedHandle file = openRegularFile(path);
  if (!file) return false;
  try {
    if (readAll(file.get(), limit, bytes)) return true;
  } catch (const std::bad_alloc&) {
  }
  std::string().swap(bytes);
  return false;
}

}  // namespace kdms
