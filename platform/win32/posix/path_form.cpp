/*
 * Converts paths between UTF-16 with backslashes and UTF-8 with slashes. Only the separators
 * change: drive letters and letter case pass through as they are.
 */
#include "platform/win32/posix/internal/path_form.h"

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/text.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace win32posix {

std::string posixPath(LPCWSTR path) {
  if (!path || !path[0]) return std::string();
  // This call only measures. The -1 makes the count include the terminator, which the construction
  // of `result` relies on.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(bytes));
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, buffer.data(), bytes, nullptr, nullptr) <= 0)
    return std::string();
  std::string result(buffer.data());
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

DWORD copyWindowsPath(const std::string& path, LPWSTR out, DWORD size) {
  if (!out && size > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Starts as a lone terminator, so an empty, oversized or unconvertible path comes out as empty
  // text of length 0.
  std::vector<WCHAR> wide(1, 0);
  if (!path.empty() && path.size() < static_cast<size_t>(INT_MAX)) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (units > 0) {
      wide.resize(static_cast<size_t>(units));
      if (MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), units) <= 0)
        wide.assign(1, 0);
    }
  }
  std::replace(wide.begin(), wide.end(), static_cast<WCHAR>('/'), static_cast<WCHAR>('\\'));
  const size_t length = wide.size() - 1;
  // `length` leaves out the terminator, so it must stay below `size`. For "a/b", size 4 takes it
  // all and returns 3; size 3 gets "a\" and also returns 3, with only the last error to tell them
  // apart.
  if (size == 0 || length >= size) {
    if (size > 0) {
      std::copy(wide.begin(), wide.begin() + (size - 1), out);
      out[size - 1] = 0;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(wide.begin(), wide.end(), out);
  SetLastError(ERROR_SUCCESS);  // lets a caller tell a full buffer from a cut one
  return static_cast<DWORD>(length);
}

}  // namespace win32posix
