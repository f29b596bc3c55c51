#include "platform/registry/registry_settings.h"

#include <cctype>
#include <vector>

#include "platform/handles/reg_key.h"
#include "platform/text/text_convert.h"

namespace kdms {
namespace {

const char kDomainMgrKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";
// Installation values are read into a buffer of this many units, the
// terminator included.
constexpr size_t kInstallTextUnits = 260;

bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The 64-bit view first, then the default one.
RegKey openForReading(HKEY root, const WString& keyPath) {
  RegKey key;
  if (key.open(root, keyPath.c_str(), KEY_READ | KEY_WOW64_64KEY) == ERROR_SUCCESS) return key;
  if (key.open(root, keyPath.c_str(), KEY_READ) == ERROR_SUCCESS) return key;
  return RegKey();
}

// The units of `buffer` before its first zero unit; empty when there is
// none (the value did not fit, or ends in half a unit).
WString upToTerminator(const std::vector<WCHAR>& buffer) {
  for (size_t at = 0; at < buffer.size(); ++at)
    if (buffer[at] == 0) return WString(buffer.data(), at);
  return WString();
}

// A text value of any length: its size first, then its data.
WString readText(HKEY root, const WString& keyPath, const WString& valueName) {
  if (keyPath.empty() || valueName.empty()) return WString();
  RegKey key = openForReading(root, keyPath);
  if (!key) return WString();
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0 || !isText(type))
    return WString();
  // Asking for no more than the size just reported leaves the last unit
  // zero, even when the value changes in between.
  std::vector<WCHAR> buffer(size / 2 + 1, 0);
  if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type,
                       reinterpret_cast<LPBYTE>(buffer.data()), &size) != ERROR_SUCCESS ||
      size == 0 || !isText(type))
    return WString();
  return upToTerminator(buffer);
}

// A text value of at most kInstallTextUnits - 1 units.
WString readBoundedText(HKEY root, const WString& subkey, const WString& valueName) {
  if (root == nullptr) return WString();
  RegKey key = openForReading(root, subkey);
  if (!key) return WString();
  std::vector<WCHAR> buffer(kInstallTextUnits, 0);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type,
                       reinterpret_cast<LPBYTE>(buffer.data()), &size) != ERROR_SUCCESS ||
      !isText(type))
    return WString();
  return upToTerminator(buffer);
}

}  // namespace

bool selectsUserSubkey(const std::string& userId) {
  size_t first = 0;
  while (first < userId.size() && std::isspace(static_cast<unsigned char>(userId[first]))) ++first;
  if (first == userId.size() || userId[first] < '0' || userId[first] > '9') return false;
  return parseUnsignedOrZero(userId) != 0;
}

std::string readDomainMgrValue(const std::string& name, const std::string& userId) {
  std::string keyPath = kDomainMgrKey;
  const size_t split = name.find_last_of("/\\");
  const std::string subkey = split == std::string::npos ? std::string() : name.substr(0, split);
  const std::string valueName = split == std::string::npos ? name : name.substr(split + 1);
  if (selectsUserSubkey(userId)) keyPath += "\\" + userId;
  if (!subkey.empty()) keyPath += "\\" + subkey;
  return wideToUtf8(readText(HKEY_CURRENT_USER, utf8ToWide(keyPath), utf8ToWide(valueName)));
}

WString readUserOrMachineText(HKEY userRoot, const WString& subkey, const WString& valueName) {
  WString text = readBoundedText(userRoot, subkey, valueName);
  if (text.empty()) text = readBoundedText(HKEY_LOCAL_MACHINE, subkey, valueName);
  return text;
}

}  // namespace kdms
