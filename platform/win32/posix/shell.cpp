/*
 * Answers Windows-style questions about folders and environment variables from POSIX sources: the
 * environment, the account database and a folder fixed at build time. Paths and values are handled
 * as UTF-8 and turned into wide units on the way out. The configuration folder depends on the user
 * the calling thread impersonates, so the same call can give different answers on two threads.
 */
#include "platform/win32/posix/shell.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/ascii_case.h"
#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/identity.h"
#include "platform/win32/posix/internal/path_form.h"
#include "platform/win32/posix/text.h"
#include "platform/win32/posix/internal/system_calls.h"

#ifndef DSVC_SYSTEM_DIR
#error "DSVC_SYSTEM_DIR names the folder of the layer's system modules"
#endif

extern char** environ;

namespace win32posix {
namespace {

using Units = std::basic_string<WCHAR>;

Units toUnits(const std::string& text) {
  if (text.empty()) return Units();
  // The first call only measures; the length is passed explicitly, so no NUL is counted or
  // written. Text that cannot be converted gives an empty result, the same as empty text.
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0);
  if (units <= 0) return Units();
  Units wide(static_cast<size_t>(units), 0);
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], units);
  return wide;
}

std::string toUtf8(const Units& text) {
  if (text.empty()) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], bytes,
                      nullptr, nullptr);
  return narrow;
}

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string accountHome(uid_t user) {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  passwd entry;
  passwd* found = nullptr;
  // The strings of entry lie in buffer, so it doubles until they fit, and the home is copied into
  // the returned string before buffer goes away. The suggested starting size is only a hint and
  // may be -1.
  while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  return found != nullptr && absolute(found->pw_dir) ? std::string(found->pw_dir) : std::string();
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The configuration folder of the user the thread acts as.
std::string configFolder() {
  uid_t user = 0;
  // A thread impersonating the process's own user takes the environment route below, as if it did
  // not impersonate.
  if (threadUser(&user) && user != geteuid()) {
    const std::string home = accountHome(user);
    return home.empty() ? std::string() : withoutTrailingSlashes(home) + "/.config";
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (absolute(config)) return withoutTrailingSlashes(config);
  const char* homeVariable = std::getenv("HOME");
  const std::string home = absolute(homeVariable) ? std::string(homeVariable) : accountHome(geteuid());
  return home.empty() ? std::string() : withoutTrailingSlashes(home) + "/.config";
}

bool makeFolders(const std::string& path) {
  // Each prefix that ends before a slash, then the whole path, is created in turn: for
  // /home/u/.config that is at 5, 7 and 15. Starting at 1 skips the root.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (sys::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what a plain file in the way gives, so the end result is checked to be a
  // folder.
  struct stat info;
  return sys::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The value of the variable `name`: exact name first, then ignoring case.
bool lookUp(const std::string& name, std::string* value) {
  if (const char* exact = std::getenv(name.c_str())) {
    *value = exact;
    return true;
  }
  for (char** item = environ; item != nullptr && *item != nullptr; ++item) {
    const std::string entry = *item;
    const size_t equals = entry.find('=');
    // Equal lengths keep the comparison below inside entry; an entry without '=' gives npos and is
    // skipped too.
    if (equals != name.size()) continue;
    if (std::equal(name.begin(), name.end(), entry.begin(),
                   [](char a, char b) { return kdms::asciiLowerUnit(a) == kdms::asciiLowerUnit(b); })) {
      *value = entry.substr(equals + 1);
      return true;
    }
  }
  return false;
}

UINT copyOut(const Units& text, LPWSTR buffer, UINT size) {
  const size_t needed = text.size() + 1;
  // Two meanings share the return value: for a text of 3 units, size 3 returns 4 and writes
  // nothing, while size 4 returns 3.
  if (buffer == nullptr || needed > size) return static_cast<UINT>(needed);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<UINT>(text.size());
}

}  // namespace
}  // namespace win32posix

extern "C" {

BOOL WINAPI SHGetSpecialFolderPathW(HWND /*owner*/, LPWSTR path, int csidl, BOOL create) {
  const bool make = create != FALSE || (csidl & CSIDL_FLAG_CREATE) != 0;
  if (path == nullptr || (csidl & ~CSIDL_FLAG_CREATE) != CSIDL_APPDATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string folder = win32posix::configFolder();
  if (folder.empty() || (make && !win32posix::makeFolders(folder))) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  WCHAR buffer[MAX_PATH];
  // Converted into a local buffer first, so path stays untouched on failure.
  const DWORD length = win32posix::copyWindowsPath(folder, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(buffer, buffer + length + 1, path);
  return TRUE;
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const win32posix::Units text(source);
  win32posix::Units result;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find(u'%', at);
    if (open == win32posix::Units::npos) {
      result.append(text, at, win32posix::Units::npos);
      break;
    }
    result.append(text, at, open - at);
    const size_t close = text.find(u'%', open + 1);
    if (close == win32posix::Units::npos) {
      result.append(text, open, win32posix::Units::npos);
      break;
    }
    const win32posix::Units name = text.substr(open + 1, close - open - 1);
    std::string value;
    if (!name.empty() && win32posix::lookUp(win32posix::toUtf8(name), &value)) {
      // The value is appended to the result and not scanned again, so percent signs inside it
      // stay.
      result += win32posix::toUnits(value);
    } else {
      // Both percent signs are consumed with an unknown or empty name: with A unset, %A%B% gives
      // %A%, then B, then a lone percent sign.
      result.append(text, open, close - open + 1);
    }
    at = close + 1;
  }
  const size_t needed = result.size() + 1;
  if (destination != nullptr && needed <= size) {
    std::copy(result.begin(), result.end(), destination);
    destination[result.size()] = 0;
  }
  // The same count is returned whether or not the text was written, so a caller compares it with
  // size.
  return static_cast<DWORD>(needed);
}

UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  win32posix::Units folder = win32posix::toUnits(DSVC_SYSTEM_DIR);
  std::replace(folder.begin(), folder.end(), u'/', u'\\');
  return win32posix::copyOut(folder, buffer, size);
}

UINT WINAPI GetSystemWow64DirectoryW(LPWSTR /*buffer*/, UINT /*size*/) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}

}  // extern "C"
