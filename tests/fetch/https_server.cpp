/*
 * Builds a throwaway HTTPS site for tests: openssl makes an authority and three certificates in a
 * temporary folder, nginx serves that folder's "www" on a loopback port, and a scripted peer
 * answers on a second port from its own thread. The HttpsServer constructor does this in order and
 * starts nginx only if no step left a text in failure_. A restart needs stop() before start(),
 * which writes a new nginx.conf but keeps port_, so base() stays the same. Request counts come
 * from the access log, read in the format that start() configures.
 */
#include "tests/fetch/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/support/process.h"

namespace fetchtest {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listening socket on a free loopback port; its port in `port`.
int listenOnFreePort(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose, so getsockname() has to read the chosen port back. On failure
  // the result is -1 and `port` keeps its old value.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(port);
  // Also covers a failed socket(): connect() on -1 fails, which reads as not accepting.
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

bool openssl(const std::vector<std::string>& args, std::string& why) {
  std::vector<std::string> argv = {"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const testsupport::ProcessResult result = testsupport::runProcess(argv);
  // Keeps the first failure only, as "openssl req: " and the tool's error output. `args` must not
  // be empty, since its first entry names the command.
  if (result.exitCode != 0 && why.empty()) why = "openssl " + args[0] + ": " + result.err;
  return result.exitCode == 0;
}

// A key and a certificate signed by the authority in `dir`, naming
// `subjectAltName`; `days` -1 makes one that has expired.
bool certificate(const testsupport::TempFolder& dir, const std::string& name,
                 const std::string& subjectAltName, const std::string& days, std::string& why) {
  // -nodes leaves the key unencrypted, so nginx can load it without a passphrase.
  if (!openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", dir.file(name + ".key"), "-out", dir.file(name + ".csr"), "-subj",
                "/CN=" + name},
               why))
    return false;
  // The name goes in through an extension file at signing time, because the request made above
  // carries only the CN.
  if (!testsupport::tryWriteFile(dir.file(name + ".ext"), "subjectAltName=" + subjectAltName + "\n")) {
    why = "cannot write " + dir.file(name + ".ext");
    return false;
  }
  // Needs authority.pem and authority.key in `dir` already. -CAcreateserial makes the serial file
  // if there is none yet.
  return openssl({"x509", "-req", "-in", dir.file(name + ".csr"), "-CA", dir.file("authority.pem"),
                  "-CAkey", dir.file("authority.key"), "-CAcreateserial", "-out",
                  dir.file(name + ".pem"), "-days", days, "-extfile", dir.file(name + ".ext")},
                 why);
}

}  // namespace

ScriptedPeer::ScriptedPeer() {
  listener_ = listenOnFreePort(port_);
  // Started last, once listener_ and port_ are set, because serve() uses the listener at once.
  // Without a listener port_ stays 0, which HttpsServer takes as the failure.
  if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  // Set before the wake-up below, so that serve() finds it true when accept() returns and does not
  // go round again.
  ending_.store(true);
  if (listener_ >= 0) {
    shutdown(listener_, SHUT_RDWR);
    // A connection of our own wakes the accept.
    accepts(port_);
  }
  if (thread_.joinable()) thread_.join();
  // Closed only after the join, since serve() uses the descriptor until it returns.
  if (listener_ >= 0) close(listener_);
}

void ScriptedPeer::serve() {
  // Clients left waiting. Their sockets stay open until the loop ends, because closing one would
  // give the client an end of stream instead of silence.
  std::vector<int> held;
  while (!ending_.load()) {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) break;
    if (ending_.load()) {
      close(client);
      break;
    }
    std::string request;
    char buffer[4096];
    // The request head may arrive in several reads; the blank line ends it. If the client closes
    // early, what came so far is judged below.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = read(client, buffer, sizeof(buffer));
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    // The blanks make it match the whole target in "GET /cut HTTP/1.1", not "/cut?x". Every other
    // request is held, whatever its path.
    if (request.find(" /cut ") != std::string::npos) {
      // Announces 4000 bytes but sends 2000 and closes, so the client sees the body end 2000 bytes
      // short.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nConnection: close\r\n\r\n";
      const std::string half(2000, 'A');
      (void)!write(client, head.data(), head.size());
      (void)!write(client, half.data(), half.size());
      close(client);
    } else {
      held.push_back(client);  // /stall: never answered
    }
  }
  for (int fd : held) close(fd);
}

HttpsServer::HttpsServer() {
  // dir_ and peer_ are members, so both are already built here and their failures can be read
  // first.
  if (!dir_.failure().empty()) failure_ = dir_.failure();
  if (peer_.port() == 0 && failure_.empty()) failure_ = "no port for the scripted peer";
  // The authority comes first because certificate() signs with its key. The chain stops at the
  // first step that fails, and that step has filled failure_.
  if (failure_.empty() &&
      openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-keyout", dir_.file("authority.key"), "-out", dir_.file("authority.pem"),
               "-subj", "/CN=domainctl test authority", "-days", "2"},
              failure_) &&
      certificate(dir_, "loopback", "IP:127.0.0.1,DNS:localhost", "2", failure_) &&
      certificate(dir_, "other", "DNS:other.test", "2", failure_) &&
      certificate(dir_, "expired", "IP:127.0.0.1", "-1", failure_)) {
    if (!testsupport::makeFolders(dir_.file("www")) || !testsupport::makeFolders(dir_.file("logs")))
      failure_ = "cannot make the server's folders";
  }
  const int listener = listenOnFreePort(port_);
  if (listener < 0 && failure_.empty()) failure_ = "no free port on 127.0.0.1";
  // Released before start(), because nginx binds the port itself; the number stays in port_ for
  // every later start.
  if (listener >= 0) close(listener);
  // The result can be dropped: start() records its reason in failure_.
  if (failure_.empty()) (void)start();
}

// Runs before the members are destroyed, so nginx ends before the peer and the folder it uses go
// away.
HttpsServer::~HttpsServer() { stop(); }

std::string HttpsServer::base() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string HttpsServer::peerUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(peer_.port()) + path;
}

bool HttpsServer::serve(const std::string& path, const std::string& content) {
  // `path` must begin with a slash: "/online.cfg" becomes "www/online.cfg".
  const std::string file = dir_.file("www" + path);
  std::error_code error;
  // This rename overload returns nothing, so the comma makes `error` the condition: true means the
  // rename failed.
  if (!testsupport::tryWriteFile(file + ".new", content) ||
      (std::filesystem::rename(file + ".new", file, error), error)) {
    failure_ = "cannot serve " + file;
    return false;
  }
  return true;
}

std::string HttpsServer::accessLog() const {
  std::error_code error;
  std::string log;
  // A log that is missing or unreadable gives an empty text, the same as no requests so far.
  if (!std::filesystem::exists(dir_.file("logs/access.log"), error) ||
      !testsupport::tryReadFile(dir_.file("logs/access.log"), &log))
    return std::string();
  return log;
}

int HttpsServer::count(const std::string& uri, int status, int atLeast) const {
  // Compared with whole log lines, so `uri` must include any query, as in "200
  // /custom.cfg?coaid=77".
  const std::string wanted = std::to_string(status) + " " + uri;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::istringstream lines(accessLog());
    int found = 0;
    for (std::string line; std::getline(lines, line);)
      if (line == wanted) ++found;
    // Tested after a full count, so the log is read at least once; with `atLeast` 0 the first
    // count is returned without waiting.
    if (found >= atLeast || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void HttpsServer::stop() {
  if (!nginx_) return;
  nginx_->kill();
  // A null nginx_ is what lets start() run again.
  nginx_.reset();
}

bool HttpsServer::start(const std::string& cert, const std::string& online) {
  if (nginx_) return fail("nginx is running already");
  const std::string port = std::to_string(port_);
  std::ostringstream conf;
  // Both "off" settings keep nginx in the one process started below, so kill() and wait() act on
  // the server itself. count() depends on the log_format here; change them together.
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "error_log " << dir_.file("logs/error.log") << ";\n"
       << "pid " << dir_.file("logs/nginx.pid") << ";\n"
       << "events { worker_connections 64; }\n"
       << "http {\n"
       << "  log_format served '$status $request_uri';\n"
       << "  access_log " << dir_.file("logs/access.log") << " served;\n";
  // Moved into the test's folder because nginx's built-in locations may not be writable for the
  // user running the tests.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    conf << "  " << temp << "_temp_path " << dir_.file(std::string("logs/") + temp) << ";\n";
  conf << "  default_type application/octet-stream;\n"
       << "  server {\n    listen 127.0.0.1:" << port << " ssl;\n"
       << "    ssl_certificate " << dir_.file(cert + ".pem") << ";\n"
       << "    ssl_certificate_key " << dir_.file(cert + ".key") << ";\n"
       << "    root " << dir_.file("www") << ";\n";
  // Inserted as it stands, so `online` must bring its own semicolons. The "=" limits it to exactly
  // this path; other files still come from "www".
  if (!online.empty()) conf << "    location = /online.cfg { " << online << " }\n";
  conf << "  }\n}\n";
  if (!testsupport::tryWriteFile(dir_.file("nginx.conf"), conf.str()))
    return fail("cannot write " + dir_.file("nginx.conf"));

  // -e names the error log for the time before the configuration is read, so early errors also
  // land in the file read below.
  nginx_ = std::make_unique<testsupport::LineProcess>(std::vector<std::string>{
      "/usr/sbin/nginx", "-p", dir_.path(), "-c", dir_.file("nginx.conf"), "-e",
      dir_.file("logs/error.log")});
  if (!nginx_->started()) return fail("nginx does not start");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A successful connection is the sign of readiness. Each round also asks whether nginx has
  // ended, so a refused configuration is reported at once with its log instead of after 10 s.
  while (!accepts(port_)) {
    int code = 0;
    if (nginx_->wait(0, &code)) {
      std::string log;
      testsupport::tryReadFile(dir_.file("logs/error.log"), &log);
      nginx_.reset();
      return fail("nginx ended (" + std::to_string(code) + "): " + log);
    }
    // nginx_ stays set on this return, so stop() is needed before another start().
    if (std::chrono::steady_clock::now() >= deadline) return fail("nginx does not listen");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Returns false so that a caller can record and return in one statement. It replaces an earlier
// text, and a later success does not clear it.
bool HttpsServer::fail(const std::string& why) {
  failure_ = why;
  return false;
}

int closedPort() {
  int port = 0;
  const int fd = listenOnFreePort(port);
  // Closing the listener is what makes the port refuse connections; it was free a moment ago, as
  // the bind showed.
  close(fd);
  return port;
}

}  // namespace fetchtest
