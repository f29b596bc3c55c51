/*
 * Gives the fetch tests a working folder wired to a local HTTPS server, and reads back what a
 * fetch left there. The server's base address goes into the host's settings at construction, so
 * the documents that tests serve are what domainctl asks for. A test serves a document, runs a
 * fetch to its end or keeps an updater in the background, then compares cache file, stored digest
 * and answers. Most checks here are EXPECTs, so a helper carries on after a failure and still
 * returns its result.
 */
#include "tests/fetch/fetch_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "integrity/md5_hex.h"
#include "platform/registry/registry_settings.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/host.h"

namespace fetchtest {
namespace {

e2e::CacheUrls urlsOf(const HttpsServer& server) {
  e2e::CacheUrls urls;
  // Two addresses in one comma-separated value; onlinePath() hashes the same two in this order, so
  // change both together.
  urls.online = server.base() + "/online.cfg," + server.base() + "/second.cfg";
  urls.custom = server.base() + "/custom.cfg";
  urls.region = server.base() + "/region.cfg";
  return urls;
}

}  // namespace

// Names and hosts go into the JSON unescaped, so they must hold no quotes or backslashes.
std::string documentText(const Services& services) {
  std::string json = "{\"services\": [";
  for (size_t i = 0; i < services.size(); ++i)
    json += std::string(i ? ", " : "") + "{\"name\": \"" + services[i].first +
            "\", \"servings\": [{\"zoneGroup\": \"DEFAULT\", \"addresses\": {\"ROOT\": "
            "{\"scheme\": \"https\", \"host\": \"" +
            services[i].second + "\"}}}]}";
  return json + "]}";
}

std::string servedDocument(const std::string& plain) {
  return testsupport::signedFile(
      testsupport::encryptDocument(plain, testsupport::developmentCipherKeyHex()));
}

// host_ is built from server_'s address, so server_ must stay declared before it in the class.
FetchHost::FetchHost() : host_(urlsOf(server_)) {
  EXPECT_EQ(server_.failure(), "") << "the HTTPS server did not start";
}

namespace {

// Generous where nothing stalls, so that a loaded machine (or a sanitizer
// build) does not time out; a row about the time-out names its own.
void addTimeouts(const std::vector<std::string>& args, std::vector<std::string>& call) {
  call.insert(call.end(), {"--connect-timeout", "10"});
  // Only the exact argument "--timeout" counts as the caller's own.
  if (std::find(args.begin(), args.end(), "--timeout") == args.end())
    call.insert(call.end(), {"--timeout", "10"});
}

}  // namespace

testsupport::ProcessResult FetchHost::fetch(const std::vector<std::string>& args) const {
  std::vector<std::string> call = {"fetch", "--cacert", server_.authority()};
  addTimeouts(args, call);
  call.insert(call.end(), args.begin(), args.end());
  return host_.domainctl(call);
}

std::unique_ptr<testsupport::LineProcess> FetchHost::updater(
    const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {host_.folderFile(testsupport::exe("domainctl")), "fetch",
                                   "--cacert", server_.authority()};
  addTimeouts(args, argv);
  argv.insert(argv.end(), args.begin(), args.end());
  auto process = std::make_unique<testsupport::LineProcess>(argv);
  EXPECT_TRUE(process->started());
  return process;
}

CacheState FetchHost::fetchServed(const std::string& host) {
  EXPECT_TRUE(server_.serve("/online.cfg", servedDocument(documentText({{"account", host}}))))
      << server_.failure();
  const testsupport::ProcessResult result = fetch({"online"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Read even when the fetch failed, so the caller may get the state from before it.
  const CacheState state = this->state(onlinePath());
  EXPECT_TRUE(state.exists);
  return state;
}

std::string FetchHost::answer() const { return host_.domainctl({"url", "account"}).out; }

void FetchHost::stop(testsupport::LineProcess& updater) {
  kill(updater.pid(), SIGTERM);
  std::string line;
  // Takes the next unread line, so the caller must first have read all the updater printed
  // earlier.
  EXPECT_TRUE(updater.readLine(&line, 10000));
  EXPECT_EQ(line, "stopped");
  EXPECT_EQ(updater.wait(), 0);
}

std::string FetchHost::onlinePath() const {
  const std::string base = server_.base();
  // The comma is dropped before hashing: for base B the hashed text is "B/online.cfgB/second.cfg".
  return host_.domainFolder() + "\\domain_" +
         kdms::md5Hex(base + "/online.cfg" + base + "/second.cfg") + ".cfg";
}

CacheState FetchHost::state(const std::string& path) const {
  CacheState state;
  const std::string file = e2e::systemPath(path);
  std::error_code error;
  state.exists = std::filesystem::exists(file, error);
  if (state.exists) state.bytes = testsupport::readFile(file);
  // The digest is stored under the bare file name, as "CfgSign/domain_HASH.cfg", and is read even
  // when the file is gone, so a leftover digest shows.
  state.digest = kdms::readDomainMgrValue("CfgSign/" + path.substr(path.find_last_of('\\') + 1), "");
  return state;
}

std::vector<std::unique_ptr<testsupport::LineProcess>> FetchHost::watchers(int count,
                                                                           int changes) const {
  std::vector<std::unique_ptr<testsupport::LineProcess>> all;
  // Longer-lived than CacheHost::watch's, so that a slow machine's fault
  // table still ends inside their lives.
  for (int i = 0; i < count; ++i) {
    all.push_back(std::make_unique<testsupport::LineProcess>(std::vector<std::string>{
        host_.folderFile(testsupport::exe("domainctl")), "watch", "--count",
        std::to_string(changes), "--for", "120", "account"}));
    EXPECT_TRUE(all.back()->started());
  }
  // All are started before the first is waited for, so their start-ups overlap. Consuming each
  // first line leaves later reads to see only what follows it.
  for (auto& watcher : all) {
    std::string line;
    EXPECT_TRUE(watcher->readLine(&line, 20000)) << "a watcher did not start";
  }
  return all;
}

}  // namespace fetchtest
