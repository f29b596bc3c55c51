// A program folder whose online and account URLs point at a real nginx on
// the loopback address, with what the fetch tests read back: the online
// cache file and its digest, the programs following it, the named event.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/cache_host.h"
#include "tests/fetch/https_server.h"
#include "tests/support/line_process.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/process.h"

// The served documents are signed with the development key: a build with
// another key cannot verify them.
#define REQUIRE_DEVELOPMENT_SIGNING_KEY()                                            \
  if (!testsupport::buildUsesDevelopmentSigningKey())                                \
  GTEST_SKIP() << "the build's signing key is not the development key the served " \
                  "documents are signed with"

namespace fetchtest {

using Services = std::vector<std::pair<std::string, std::string>>;

// A document serving each name at "https://HOST" for "DEFAULT".
std::string documentText(const Services& services);
// `plain` encrypted with the development cipher key and signed with the
// development signing key, as a service serves it.
std::string servedDocument(const std::string& plain);

struct CacheState {
  bool exists = false;
  std::string bytes;
  std::string digest;
  bool operator==(const CacheState& other) const {
    return exists == other.exists && bytes == other.bytes && digest == other.digest;
  }
};

class FetchHost {
 public:
  // The online source asks "/online.cfg", then "/second.cfg"; the account
  // sources "/custom.cfg" and "/region.cfg".
  FetchHost();

  HttpsServer& server() { return server_; }
  e2e::CacheHost& host() { return host_; }

  // domainctl fetch ARGS with the test authority and time-outs of 10 s
  // (unless ARGS name --timeout).
  testsupport::ProcessResult fetch(const std::vector<std::string>& args) const;
  // domainctl fetch ARGS in the background, with the same time-outs.
  std::unique_ptr<testsupport::LineProcess> updater(const std::vector<std::string>& args) const;
  // Serves a document naming `host` for "account" at "/online.cfg" and
  // fetches it: the online cache file's state afterwards.
  CacheState fetchServed(const std::string& host);
  // What a new program of the folder answers for "account".
  std::string answer() const;
  // SIGTERM to an updater, which must say "stopped" and exit 0.
  static void stop(testsupport::LineProcess& updater);
  // The online cache file (its path as the library names it) now.
  std::string onlinePath() const;
  CacheState state(const std::string& path) const;
  // `count` domainctl watch programs of the folder on "account", each past
  // its first line.
  std::vector<std::unique_ptr<testsupport::LineProcess>> watchers(int count, int changes) const;

 private:
  HttpsServer server_;
  e2e::CacheHost host_;
};

// Runs `action` while waiting on the named event: true when it was set
// meanwhile (even if another program reset it at once).
template <typename Action>
bool setDuring(const char* event, Action action);

}  // namespace fetchtest

#include "tests/fetch/fetch_fixture_inl.h"
