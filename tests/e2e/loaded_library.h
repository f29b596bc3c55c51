// The real shared library of the build's program folder, loaded into the
// test process once and reached through its seven exports only.
#pragma once

#include <string>

#include "domain_service.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"

namespace e2e {

struct LoadedLibrary {
  // The library's path in Windows form, as LoadLibraryW wants it.
  static WString path() {
    std::string file = std::string(DSVC_BIN_DIR) + "/" + DSVC_LIBRARY_FILE;
    for (char& c : file) {
      if (c == '/') c = '\\';
    }
    return kdms::utf8ToWide(file);
  }

  HMODULE handle = LoadLibraryW(path().c_str());
  template <typename F>
  F get(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
  }
  decltype(&getDomainUrl) url = get<decltype(&getDomainUrl)>("getDomainUrl");
  decltype(&getDomainHost) host = get<decltype(&getDomainHost)>("getDomainHost");
  decltype(&getLocalDomainUrl) localUrl = get<decltype(&getLocalDomainUrl)>("getLocalDomainUrl");
  decltype(&getLocalDomainHost) localHost =
      get<decltype(&getLocalDomainHost)>("getLocalDomainHost");
  decltype(&refreshDomainConfig) refresh =
      get<decltype(&refreshDomainConfig)>("refreshDomainConfig");
  decltype(&releaseCharArray) release = get<decltype(&releaseCharArray)>("releaseCharArray");
  decltype(&updateAccountDomainConfig) update =
      get<decltype(&updateAccountDomainConfig)>("updateAccountDomainConfig");

  // The answer as a string, released through the library; "(null)" for null.
  std::string text(char* answer) {
    if (answer == nullptr) return "(null)";
    std::string copy(answer);
    release(answer);
    return copy;
  }
};

// Loaded once for the whole test program and never released, as a host
// keeps it.
inline LoadedLibrary& loadedLibrary() {
  static LoadedLibrary* loaded = new LoadedLibrary();
  return *loaded;
}

}  // namespace e2e
