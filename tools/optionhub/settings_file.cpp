/*
 * Looks for the settings beside the library that contains this code, not beside the running
 * program. Each failure ends as an empty text.
 */
#include "tools/optionhub/settings_file.h"

#include <cstddef>
#include <vector>

#include "platform/files/whole_file.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"

namespace optionhub {
namespace {

// Its address lies inside this library, which is how GetModuleHandleExW finds the module.
void anchor() {}

// As the library's own documents: far above any settings file.
constexpr size_t kSettingsFileLimit = 16u * 1024u * 1024u;

// The full path of this library, in Windows form.
WString ownPath() {
  HMODULE self = nullptr;
  // The reference count stays unchanged, so the handle must not be freed.
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&anchor), &self)) return WString();
  std::vector<WCHAR> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(self, buffer.data(), size);
    if (length == 0) return WString();
    // A length equal to size means the path was cut off. The buffer then doubles from 260 up to
    // 33280 characters before giving up.
    if (length < size) return WString(buffer.data(), length);
    if (buffer.size() >= 32768) return WString();  // longer than any path
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string readSettingsFile() {
  const WString library = ownPath();
  const size_t slash = library.rfind(WIDE('\\'));
  if (slash == WString::npos) return std::string();
  const WString path = library.substr(0, slash) + WIDE("\\optionhub.json");
  std::string content;
  if (!kdms::readWholeFile(path, kSettingsFileLimit, content)) return std::string();
  return content;
}

}  // namespace optionhub
