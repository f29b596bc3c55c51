/*
 * Maps the Windows module calls onto the dynamic loader. Names are turned into POSIX paths and, if
 * relative with a slash, anchored to the current folder before dlopen sees them, so loading and
 * looking up a module use the same name. Handles pass through as opaque pointers, and each
 * successful load or counted lookup holds a loader reference that FreeLibrary gives back. Failures
 * are reported through SetLastError, and an empty module path stands for the executable.
 */
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/win32/posix/module.h"
#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/path_form.h"
#include "platform/win32/posix/internal/system_calls.h"

// A module handle is the handle dlopen gives; the process's executable is
// dlopen(nullptr).
namespace {

HMODULE toModule(void* handle) { return static_cast<HMODULE>(handle); }
void* toHandle(HMODULE module) { return static_cast<void*>(module); }

std::string executablePath() {
  char buffer[PATH_MAX];
  // readlink adds no NUL and cuts a long target short without an error, so a result that fills the
  // whole buffer counts as a failure.
  const ssize_t length = win32posix::sys::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

// Windows takes a relative path against the current folder at load time,
// and reports full paths afterwards.
std::string absolutePath(const std::string& path) {
  // A bare name such as "libx.so" stays as it is, since only a name without a slash makes dlopen
  // search. With current folder "/srv", "plugins/a.so" becomes "/srv/plugins/a.so".
  if (path.empty() || path[0] == '/' || path.find('/') == std::string::npos) return path;
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof folder)) return path;
  return std::string(folder) + "/" + path;
}

// Empty for the executable, whose link map has no name.
bool modulePath(HMODULE module, std::string* path) {
  // The map belongs to the loader and must not be freed.
  link_map* map = nullptr;
  if (dlinfo(toHandle(module), RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
  *path = map->l_name ? map->l_name : "";
  return true;
}

}  // namespace

extern "C" {

HMODULE WINAPI LoadLibraryW(LPCWSTR path) {
  const std::string file = absolutePath(win32posix::posixPath(path));
  void* handle = file.empty() ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    struct stat info;
    // Looked at only after dlopen has failed, to tell a regular file that would not load from a
    // path that names none.
    const bool isFile = !file.empty() && win32posix::sys::stat(file.c_str(), &info) == 0 &&
                        S_ISREG(info.st_mode);
    SetLastError(isFile ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return toModule(handle);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Names below 0x10000 are export ordinals, which shared objects lack.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(toHandle(module), name);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  FARPROC proc = nullptr;
  static_assert(sizeof proc == sizeof symbol, "function and object pointers differ");
  // The bytes are copied because C++ does not guarantee a cast from an object pointer to a
  // function pointer.
  std::memcpy(&proc, &symbol, sizeof proc);
  return proc;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  if (!module || dlclose(toHandle(module)) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
  const DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  const bool pin = (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
  const bool unchanged = (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
  if (module) *module = nullptr;
  // Pinning and leaving the count alone exclude each other, so flags 0x3 are refused, as is an
  // unknown bit such as 0x8.
  if (!module || (flags & ~known) != 0 || (pin && unchanged)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string file;
  bool executable = false;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Dl_info info;
    link_map* map = nullptr;
    if (!name || dladdr1(name, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        !map) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    file = map->l_name ? map->l_name : "";
    executable = file.empty();
  } else {
    file = absolutePath(win32posix::posixPath(name));
    executable = !name;
  }
  // RTLD_NOLOAD finds a library only if it is already loaded, yet still adds a reference on
  // success. RTLD_NODELETE keeps a pinned one loaded whatever is closed later.
  const int mode = RTLD_NOW | RTLD_NOLOAD | (pin ? RTLD_NODELETE : 0);
  void* handle = nullptr;
  if (executable) {
    handle = dlopen(nullptr, RTLD_NOW);
  } else if (!file.empty()) {
    handle = dlopen(file.c_str(), mode);
  }
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (unchanged && !executable) dlclose(handle);  // still loaded: someone else holds it
  *module = toModule(handle);
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR out, DWORD size) {
  std::string path;
  if (module && !modulePath(module, &path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // Reached with an empty path both for a null module and for a handle to the executable.
  if (path.empty()) path = executablePath();
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return win32posix::copyWindowsPath(path, out, size);
}

}  // extern "C"
