// A real HTTPS server on the loopback address for the fetch tests: nginx
// from the system, started with a configuration of the test's own in a
// temporary folder, with certificates of a test authority made by openssl
// at the start, on a free port. Each start may give the port another
// certificate (one for another name, one that has expired) and give the
// path "/online.cfg" another behaviour, so that the URLs a program folder
// names stay the same while what answers them changes. Beside it, a
// scripted peer behind nginx for the answers nginx does not give by itself
// (one that never comes, one cut halfway). No GoogleTest in it: a failure
// is a result and failure() says it, so that the benchmarks start the
// same server.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/line_process.h"

namespace fetchtest {

// The peer nginx passes /stall and /cut to: /stall is never answered
// (until the test ends), /cut announces a body and sends half of it.
class ScriptedPeer {
 public:
  ScriptedPeer();
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;
  int port() const { return port_; }

 private:
  void serve();
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // The authority that signed every certificate (for --cacert).
  std::string authority() const { return dir_.file("authority.pem"); }
  // "https://127.0.0.1:PORT".
  std::string base() const;
  int port() const { return port_; }
  // The peer's own URL for a path, for nginx's proxy_pass.
  std::string peerUrl(const std::string& path) const;
  std::string folder(const std::string& name) const { return dir_.file(name); }

  // The last thing that failed (making the certificates, starting nginx,
  // writing a served file); empty while nothing did.
  const std::string& failure() const { return failure_; }

  // Writes `content` as the served file at `path` ("/online.cfg"), in
  // place at once (beside, then renamed, so no request sees half of it).
  [[nodiscard]] bool serve(const std::string& path, const std::string& content);
  // The requests served so far, one "STATUS URI" line each.
  std::string accessLog() const;
  // How many requests of `uri` answered `status`. nginx logs a request
  // once it has answered it, a moment after the client may have ended: the
  // count is read again for up to 2 s while it is below `atLeast`.
  int count(const std::string& uri, int status, int atLeast = 0) const;

  // Ends nginx (connections are refused then).
  void stop();
  // Starts nginx with the certificate `cert` ("loopback": names 127.0.0.1
  // and localhost;
  // "other": names other.test; "expired") and, when `online` is not empty,
  // these directives for "/online.cfg" in place of the served file. True
  // once it listens.
  [[nodiscard]] bool start(const std::string& cert = "loopback", const std::string& online = "");

 private:
  bool fail(const std::string& why);
  testsupport::TempFolder dir_;
  ScriptedPeer peer_;
  int port_ = 0;
  std::unique_ptr<testsupport::LineProcess> nginx_;
  std::string failure_;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int closedPort();

}  // namespace fetchtest
