#include "tools/domainctl/https_get.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/handles/scoped_generic.h"
#include "platform/text/ascii_case.h"
#include "tools/domainctl/curl_library.h"

namespace domainctl {
namespace {

// The functions httpsStartup loaded: everything below runs after it.
const CurlFunctions& lib() {
  std::string unused;
  return *curlFunctions(unused);
}

// libcurl's objects, each with the function that frees it.
template <typename Object, void (*Free)(Object*)>
struct CurlTraits {
  using Handle = Object*;
  static Handle invalid() { return nullptr; }
  static bool isValid(Handle value) { return value != nullptr; }
  static void close(Handle value) { Free(value); }
};
void freeEasy(CURL* handle) { lib().easyCleanup(handle); }
void freeList(curl_slist* list) { lib().slistFreeAll(list); }
void freeUrl(CURLU* url) { lib().urlCleanup(url); }
using ScopedCurl = kdms::ScopedGeneric<CurlTraits<CURL, freeEasy>>;
using ScopedCurlList = kdms::ScopedGeneric<CurlTraits<curl_slist, freeList>>;
using ScopedCurlUrl = kdms::ScopedGeneric<CurlTraits<CURLU, freeUrl>>;

constexpr int kMaxRedirects = 5;
// The system's trusted authorities, one file per certificate under the
// name of its subject's hash (Debian's ca-certificates keeps it current).
constexpr char kSystemCertificates[] = "/etc/ssl/certs";

struct Transfer {
  const HttpsOptions* options = nullptr;
  std::string body;
  Validators validators;
  bool overLimit = false;
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  const size_t bytes = size * count;
  if (transfer.body.size() + bytes > transfer.options->maxBytes) {
    transfer.overLimit = true;
    return 0;  // ends the transfer with a write error
  }
  transfer.body.append(data, bytes);
  return bytes;
}

// The value of a header line "Name: value\r\n" named `name`, trimmed; false
// for any other line.
bool headerValue(const std::string& line, const char* name, std::string& value) {
  const size_t length = std::strlen(name);
  if (line.size() <= length || line[length] != ':' ||
      kdms::asciiLower(line.substr(0, length)) != kdms::asciiLower(std::string(name)))
    return false;
  const size_t begin = line.find_first_not_of(" \t", length + 1);
  const size_t end = line.find_last_not_of(" \t\r\n");
  value = begin == std::string::npos || end < begin ? std::string()
                                                    : line.substr(begin, end - begin + 1);
  return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  const std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) transfer.validators = Validators();  // a new answer
  std::string value;
  if (headerValue(line, "ETag", value)) transfer.validators.etag = value;
  else if (headerValue(line, "Last-Modified", value)) transfer.validators.lastModified = value;
  return size * count;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const std::atomic<bool>* stop = static_cast<Transfer*>(context)->options->stop;
  return stop != nullptr && stop->load() ? 1 : 0;
}

// The scheme and host of `url`, lower case; false when it is no URL.
bool schemeAndHost(const std::string& url, std::string& scheme, std::string& host) {
  ScopedCurlUrl handle(lib().url());
  if (!handle || lib().urlSet(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return false;
  char* part = nullptr;
  if (lib().urlGet(handle.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return false;
  scheme = kdms::asciiLower(std::string(part));
  lib().free(part);
  part = nullptr;
  if (lib().urlGet(handle.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
  host = kdms::asciiLower(std::string(part));
  lib().free(part);
  return true;
}

HttpsAnswer failed(const std::string& reason, bool stopped = false) {
  HttpsAnswer answer;
  answer.reason = reason;
  answer.stopped = stopped;
  return answer;
}

std::string seconds(long milliseconds) {
  std::ostringstream text;
  text << static_cast<double>(milliseconds) / 1000.0 << " s";
  return text.str();
}

}  // namespace

bool httpsStartup(std::string& why) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    const CurlFunctions* curl = curlFunctions(failure);
    if (curl == nullptr) return;
    const CURLcode result = curl->globalInit(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) failure = std::string("libcurl cannot start: ") + curl->easyStrerror(result);
  });
  why = failure;
  return failure.empty();
}

struct HttpsSession::Handle {
  ScopedCurl curl;
};

HttpsSession::HttpsSession() : handle_(new Handle) {}

HttpsSession::~HttpsSession() { delete handle_; }

HttpsAnswer HttpsSession::get(const std::string& firstUrl, const Validators& known,
                              const HttpsOptions& options) {
  std::string scheme, host;
  if (!schemeAndHost(firstUrl, scheme, host)) return failed("it is no URL");
  if (scheme != "https") return failed("it is no HTTPS URL; documents are fetched over HTTPS only");
  const std::string firstHost = host;

  ScopedCurl& curl = handle_->curl;
  if (!curl) curl.reset(lib().easyInit());
  if (!curl) return failed("libcurl cannot make a request");
  Transfer transfer;
  transfer.options = &options;
  char errorText[CURL_ERROR_SIZE];
  CURL* handle = curl.get();
  lib().easySetopt(handle, CURLOPT_ERRORBUFFER, errorText);
  lib().easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
  lib().easySetopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  lib().easySetopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  lib().easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  lib().easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // The authorities: the file named alone, or the system's store looked up
  // in its hashed folder certificate by certificate as the peer's chain
  // asks, rather than the whole bundle parsed before every first request.
  if (!options.caFile.empty()) {
    lib().easySetopt(handle, CURLOPT_CAINFO, options.caFile.c_str());
    lib().easySetopt(handle, CURLOPT_CAPATH, nullptr);
  } else {
    lib().easySetopt(handle, CURLOPT_CAINFO, nullptr);
    lib().easySetopt(handle, CURLOPT_CAPATH, kSystemCertificates);
  }
  lib().easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  lib().easySetopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  lib().easySetopt(handle, CURLOPT_USERAGENT, "domainctl/" DOMAINCTL_VERSION);
  lib().easySetopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  lib().easySetopt(handle, CURLOPT_WRITEDATA, &transfer);
  lib().easySetopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  lib().easySetopt(handle, CURLOPT_HEADERDATA, &transfer);
  lib().easySetopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
  lib().easySetopt(handle, CURLOPT_XFERINFODATA, &transfer);
  lib().easySetopt(handle, CURLOPT_NOPROGRESS, 0L);

  ScopedCurlList headers;
  if (!known.etag.empty())
    headers.reset(lib().slistAppend(headers.release(), ("If-None-Match: " + known.etag).c_str()));
  if (!known.lastModified.empty())
    headers.reset(lib().slistAppend(headers.release(),
                                    ("If-Modified-Since: " + known.lastModified).c_str()));
  lib().easySetopt(handle, CURLOPT_HTTPHEADER, headers.get());
  // The handle outlives this request's header list and transfer.
  struct Detach {
    CURL* handle;
    ~Detach() {
      lib().easySetopt(handle, CURLOPT_HTTPHEADER, nullptr);
      lib().easySetopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    }
  } detach{handle};

  const auto started = std::chrono::steady_clock::now();
  std::string url = firstUrl;
  for (int hop = 0;; ++hop) {
    const long spent = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - started)
                                             .count());
    const long left = options.totalTimeoutMs - spent;
    if (left <= 0) return failed("it timed out after " + seconds(options.totalTimeoutMs));
    lib().easySetopt(handle, CURLOPT_TIMEOUT_MS, left);
    lib().easySetopt(handle, CURLOPT_URL, url.c_str());
    transfer.body.clear();
    transfer.overLimit = false;
    errorText[0] = '\0';
    const CURLcode code = lib().easyPerform(handle);
    if (code != CURLE_OK) {
      if (code == CURLE_ABORTED_BY_CALLBACK) return failed("stopped", true);
      if (transfer.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
        std::ostringstream why;
        why << "its document is larger than the library reads (" << options.maxBytes << " bytes)";
        return failed(why.str());
      }
      if (code == CURLE_OPERATION_TIMEDOUT)
        return failed("it timed out (" + std::string(errorText[0] ? errorText : "no answer") + ")");
      return failed(errorText[0] != '\0' ? errorText : lib().easyStrerror(code));
    }
    long status = 0;
    lib().easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) {
      HttpsAnswer answer;
      answer.kind = HttpsAnswer::Kind::kDocument;
      answer.body = std::move(transfer.body);
      answer.validators = transfer.validators;
      return answer;
    }
    if (status == 304 && !known.empty()) {
      HttpsAnswer answer;
      answer.kind = HttpsAnswer::Kind::kNotModified;
      return answer;
    }
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      char* location = nullptr;
      lib().easyGetinfo(handle, CURLINFO_REDIRECT_URL, &location);
      if (location == nullptr) return failed("the server redirected without saying where");
      const std::string next = location;
      if (hop + 1 > kMaxRedirects) return failed("the server redirected more than five times");
      if (!schemeAndHost(next, scheme, host) || scheme != "https")
        return failed("the server redirected to '" + next + "', which is no HTTPS URL");
      if (host != firstHost)
        return failed("the server redirected to '" + next + "', on another host");
      url = next;
      continue;
    }
    std::ostringstream why;
    why << "the server answered HTTP " << status;
    return failed(why.str());
  }
}

}  // namespace domainctl
