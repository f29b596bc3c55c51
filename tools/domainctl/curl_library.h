// libcurl as fetch calls it: loaded by its soname when fetch first needs it,
// so that domainctl's other commands start without it and the libraries it
// brings (TLS, compression, name lookup). Only the types and constants come
// from <curl/curl.h>; every function is one of the table's.
#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/text/wide_string.h"

namespace domainctl {

// The shared library looked for, as the dynamic loader searches for it.
extern const WCHAR kCurlLibrary[];

// The libcurl functions fetch calls, each found by its own name.
struct CurlFunctions {
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_easy_init) easyInit = nullptr;
  decltype(&::curl_easy_setopt) easySetopt = nullptr;
  decltype(&::curl_easy_perform) easyPerform = nullptr;
  decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&::curl_easy_strerror) easyStrerror = nullptr;
  decltype(&::curl_slist_append) slistAppend = nullptr;
  decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) urlSet = nullptr;
  decltype(&::curl_url_get) urlGet = nullptr;
  decltype(&::curl_url_cleanup) urlCleanup = nullptr;
  decltype(&::curl_free) free = nullptr;
};

// Loads libcurl and finds every function of the table, once per process
// (the library is never released). Null when it cannot, with `why` one
// line naming the library or the function missing. Safe from any thread.
const CurlFunctions* curlFunctions(std::string& why);

}  // namespace domainctl
