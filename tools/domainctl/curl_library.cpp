#include "tools/domainctl/curl_library.h"

#include "platform/paths/system_modules.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"

namespace domainctl {

const WCHAR kCurlLibrary[] = WIDE("libcurl.so.4");

namespace {

struct Loaded {
  CurlFunctions functions;
  std::string why;  // empty when every function was found
};

template <typename Function>
bool find(HMODULE module, const char* name, Function& function, std::string& why) {
  function = kdms::findExport<Function>(module, name);
  if (function == nullptr && why.empty())
    why = kdms::wideToUtf8(kCurlLibrary) + " lacks " + name +
          ", which fetch calls; install a libcurl of version 7.85 or later";
  return function != nullptr;
}

Loaded load() {
  Loaded loaded;
  HMODULE module = LoadLibraryW(kCurlLibrary);
  if (module == nullptr) {
    loaded.why = "fetch needs libcurl, and " + kdms::wideToUtf8(kCurlLibrary) +
                 " cannot be loaded; install it (Debian: libcurl4)";
    return loaded;
  }
  CurlFunctions& f = loaded.functions;
  std::string& why = loaded.why;
  find(module, "curl_global_init", f.globalInit, why);
  find(module, "curl_easy_init", f.easyInit, why);
  find(module, "curl_easy_setopt", f.easySetopt, why);
  find(module, "curl_easy_perform", f.easyPerform, why);
  find(module, "curl_easy_getinfo", f.easyGetinfo, why);
  find(module, "curl_easy_cleanup", f.easyCleanup, why);
  find(module, "curl_easy_strerror", f.easyStrerror, why);
  find(module, "curl_slist_append", f.slistAppend, why);
  find(module, "curl_slist_free_all", f.slistFreeAll, why);
  find(module, "curl_url", f.url, why);
  find(module, "curl_url_set", f.urlSet, why);
  find(module, "curl_url_get", f.urlGet, why);
  find(module, "curl_url_cleanup", f.urlCleanup, why);
  find(module, "curl_free", f.free, why);
  return loaded;
}

}  // namespace

const CurlFunctions* curlFunctions(std::string& why) {
  static const Loaded loaded = load();
  if (!loaded.why.empty()) {
    why = loaded.why;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace domainctl
