// One document over HTTPS, as the downloading writer asks for it: the
// peer's certificate and host name verified, HTTPS alone (redirects too,
// and only to the same host), bounded in time and size, conditional on
// what an earlier answer said of the document. Built on libcurl.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace domainctl {

// What an answer said of its document, to ask next time whether it changed.
struct Validators {
  std::string etag;          // "ETag"; empty: none
  std::string lastModified;  // "Last-Modified"; empty: none
  bool empty() const { return etag.empty() && lastModified.empty(); }
};

struct HttpsOptions {
  std::string caFile;           // the trusted authorities, alone; empty: the system's store
  long connectTimeoutMs = 10000;
  long totalTimeoutMs = 60000;  // the whole request, redirects included
  size_t maxBytes = 0;          // a longer body is refused
  // Set from another thread to abandon the request at once; may be null.
  const std::atomic<bool>* stop = nullptr;
};

struct HttpsAnswer {
  enum class Kind { kDocument, kNotModified, kFailed };
  Kind kind = Kind::kFailed;
  std::string body;        // kDocument: the whole body
  Validators validators;   // kDocument: the answer's own
  std::string reason;      // kFailed: one line, what went wrong
  bool stopped = false;    // kFailed because `stop` was set
};

// Prepares libcurl once per process; false (with `why`) when it cannot.
bool httpsStartup(std::string& why);

// One client's requests, one after the other. Requests of one session
// share what libcurl keeps between them (an open connection to the same
// server, the loaded trusted authorities), so that a long-running caller
// pays for them once. Thread-compatible: one request at a time.
class HttpsSession {
 public:
  HttpsSession();
  ~HttpsSession();
  HttpsSession(const HttpsSession&) = delete;
  HttpsSession& operator=(const HttpsSession&) = delete;

  // GET `url`. With `known` validators the request is conditional, and an
  // unchanged document answers kNotModified. Redirects (at most five) are
  // followed only to HTTPS URLs of the same host. Requires httpsStartup.
  HttpsAnswer get(const std::string& url, const Validators& known, const HttpsOptions& options);

 private:
  struct Handle;
  Handle* handle_;
};

}  // namespace domainctl
