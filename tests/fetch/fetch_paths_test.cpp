// domainctl fetch on the roads the fault table does not take: redirects on
// the server's own host, validators that no longer hold for the file on
// disk, a server that keeps no validators, an answer that cannot be
// published, and the updater coming back from failures.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry_settings.h"
#include "tests/fetch/fetch_fixture.h"
#include "tests/support/crypto_fixtures.h"

namespace fetchtest {
namespace {

const char kOnlineEvent[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";

bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

std::string next(testsupport::LineProcess& process, int ms) {
  std::string line;
  return process.readLine(&line, ms) ? line : std::string("(none)");
}

// "Sun, 06 Nov 1994 08:49:37 GMT", and nothing after it.
bool isHttpDate(const std::string& text) {
  const std::string shape = "Aaa, 00 Aaa 0000 00:00:00 GMT";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    const bool fits = shape[i] == 'A'   ? c >= 'A' && c <= 'Z'
                      : shape[i] == 'a' ? c >= 'a' && c <= 'z'
                      : shape[i] == '0' ? c >= '0' && c <= '9'
                                        : c == shape[i];
    if (!fits) return false;
  }
  return true;
}

// nginx's "\"<hex>-<hex>\"", and nothing after it.
bool isNginxEtag(const std::string& text) {
  if (text.size() < 5 || text.front() != '"' || text.back() != '"') return false;
  const std::string inner = text.substr(1, text.size() - 2);
  const size_t dash = inner.find('-');
  return dash != std::string::npos && dash > 0 && dash + 1 < inner.size() &&
         inner.find_first_not_of("0123456789abcdef-") == std::string::npos;
}

// What the last fetch kept of the online cache file's document.
Json::Value knownOf(const FetchHost& fixture) {
  const std::string path = fixture.onlinePath();
  Json::Value root;
  Json::Reader().parse(
      kdms::readDomainMgrValue("CfgFetch/" + path.substr(path.find_last_of('\\') + 1), ""), root);
  return root;
}

// Serves a document naming `host` at "/online.cfg" with nginx started again
// with `directives` for that file.
bool serveAs(HttpsServer& server, const std::string& host, const std::string& directives) {
  if (!server.serve("/online.cfg", servedDocument(documentText({{"account", host}})))) return false;
  server.stop();
  return server.start("loopback", "alias " + server.folder("www/online.cfg") + "; " + directives);
}

// nginx directives for "/online.cfg" that redirect `hops` times on the same
// host (through "/online.cfg?1", "?2", ...) and then to `target`.
std::string redirectChain(const HttpsServer& server, int hops, const std::string& target) {
  std::string directives;
  for (int hop = 0; hop < hops; ++hop) {
    const std::string from = hop == 0 ? "" : std::to_string(hop);
    const std::string to = hop + 1 == hops ? server.base() + target
                                           : server.base() + "/online.cfg?" + std::to_string(hop + 1);
    directives += "if ($args = \"" + from + "\") { return " + (hop == 0 ? "308" : "302") + " " +
                  to + "; } ";
  }
  return directives;
}

// A redirect to the same host is followed, the 308 as the others, at most
// five times; what is published is named by the URL the source asked, and
// the redirect's own body is no part of the document.
TEST(Fetch, RedirectsOnTheSameHostAreFollowedAtMostFiveTimes) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  struct Case {
    const char* row;
    int hops;
    const char* host;  // the document at the end; empty: refused
  } cases[] = {
      {"one 308", 1, "one.test"},
      {"five redirects", 5, "five-redirects-in-a-row-each-on-the-same-host.test"},
      {"six redirects", 6, ""},
  };
  std::string answer = "https://account.dazidu.cn\n";
  for (const Case& c : cases) {
    ASSERT_TRUE(server.serve("/kept.cfg", servedDocument(documentText({{"account", c.host}}))))
        << server.failure();
    server.stop();
    ASSERT_TRUE(server.start("loopback", redirectChain(server, c.hops, "/kept.cfg"))) << server.failure();
    const testsupport::ProcessResult result = fixture.fetch({"online"});
    if (*c.host != '\0') {
      EXPECT_EQ(result.exitCode, 0) << c.row << ": " << result.err;
      EXPECT_EQ(result.out, "published " + e2e::systemPath(fixture.onlinePath()) + " from " +
                                server.base() + "/online.cfg\n")
          << c.row;
      answer = "https://" + std::string(c.host) + "\n";
    } else {
      EXPECT_EQ(result.exitCode, 1) << c.row << ": " << result.out;
      EXPECT_NE(result.err.find(server.base() + "/online.cfg: the server redirected more than five times"),
                std::string::npos)
          << c.row << ": " << result.err;
    }
    EXPECT_EQ(fixture.answer(), answer) << c.row;
  }
}

// The validators kept are the final answer's alone: a redirect that sends
// its own ETag (and Last-Modified) leads to a document served with no ETag
// and the file's own Last-Modified. The next fetch must not send the
// redirect's: the server answers 412 to them.
TEST(Fetch, ARedirectsOwnValidatorsAreNotKeptForTheDocument) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  const std::string etag = "\"redirect-etag\"";
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  struct Case {
    const char* row;
    bool lastModified;  // the redirect sends one too
    const char* host;   // the document at the end
  } cases[] = {
      {"a redirect with an ETag", false, "etag-redirect.test"},
      {"a redirect with an ETag and a Last-Modified", true, "dated-redirect.test"},
  };
  for (const Case& c : cases) {
    std::string redirect = "add_header ETag '" + etag + "' always; ";
    if (c.lastModified) redirect += "add_header Last-Modified '" + date + "' always; ";
    const std::string directives =
        "etag off; if_modified_since off; "
        "if ($http_if_none_match = '" + etag + "') { return 412; } "
        "if ($http_if_modified_since = '" + date + "') { return 412; } "
        "if ($args = '') { " + redirect + "return 302 " + server.base() + "/online.cfg?final; }";
    ASSERT_TRUE(serveAs(server, c.host, directives)) << server.failure();
    const testsupport::ProcessResult first = fixture.fetch({"online"});
    ASSERT_EQ(first.exitCode, 0) << c.row << ": " << first.err;
    EXPECT_EQ(fixture.answer(), "https://" + std::string(c.host) + "\n") << c.row;
    const Json::Value kept = knownOf(fixture);
    EXPECT_EQ(kept["etag"].asString(), "") << c.row;
    EXPECT_NE(kept["lastModified"].asString(), date) << c.row;
    EXPECT_TRUE(isHttpDate(kept["lastModified"].asString())) << c.row << ": " << kept;

    const testsupport::ProcessResult again = fixture.fetch({"online"});
    EXPECT_EQ(again.exitCode, 0) << c.row << ": " << again.err;
    EXPECT_EQ(again.out, "unchanged " + e2e::systemPath(fixture.onlinePath()) + " (" +
                             server.base() + "/online.cfg)\n")
        << c.row;
    EXPECT_EQ(server.count("/online.cfg", 412), 0) << c.row << ": " << server.accessLog();
    EXPECT_GE(server.count("/online.cfg", 302, 2), 2) << c.row << ": " << server.accessLog();
  }
}

// Host names are compared without case: a URL that names the host in
// capitals is redirected to its own host.
TEST(Fetch, ARedirectToTheSameHostWrittenInOtherCaseIsFollowed) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  const std::string port = std::to_string(server.port());
  ASSERT_TRUE(server.serve("/kept.cfg", servedDocument(documentText({{"account", "cased.test"}}))))
      << server.failure();
  server.stop();
  ASSERT_TRUE(server.start("loopback", "return 302 https://localhost:" + port + "/kept.cfg;"))
      << server.failure();
  e2e::CacheUrls urls;
  urls.online = "https://LocalHost:" + port + "/online.cfg";
  fixture.host().configure(urls);
  const testsupport::ProcessResult result = fixture.fetch({"online"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find(" from https://LocalHost:" + port + "/online.cfg\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(fixture.answer(), "https://cased.test\n");
}

// The validators learnt for a document are sent only while that document is
// the file on disk: after another writer's publish, or with the file gone,
// the next fetch asks without them and publishes the server's document.
TEST(Fetch, ValidatorsHoldOnlyWhileTheirDocumentIsTheFileOnDisk) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  ASSERT_TRUE(fixture.fetchServed("served.test").exists);
  const std::string etag = knownOf(fixture)["etag"].asString();
  EXPECT_TRUE(isNginxEtag(etag)) << etag;
  const std::string shown = e2e::systemPath(fixture.onlinePath());
  struct Case {
    const char* row;
    bool publish;  // another writer publishes; else the file is removed
  } cases[] = {
      {"another writer's document in its place", true},
      {"the file removed", false},
  };
  for (const Case& c : cases) {
    if (c.publish) {
      const std::string other = fixture.host().document("other.json", {{"account", "other.test"}});
      ASSERT_EQ(fixture.host().publish("online", other), fixture.onlinePath()) << c.row;
      ASSERT_EQ(fixture.answer(), "https://other.test\n") << c.row;
    } else {
      std::error_code error;
      ASSERT_TRUE(std::filesystem::remove(shown, error)) << c.row << ": " << error.message();
    }
    const testsupport::ProcessResult result = fixture.fetch({"online"});
    EXPECT_EQ(result.exitCode, 0) << c.row << ": " << result.err;
    EXPECT_EQ(result.out, "published " + shown + " from " + server.base() + "/online.cfg\n") << c.row;
    EXPECT_TRUE(fixture.state(fixture.onlinePath()).exists) << c.row;
    EXPECT_EQ(fixture.answer(), "https://served.test\n") << c.row;
  }
  EXPECT_EQ(server.count("/online.cfg", 304), 0) << server.accessLog();
}

// A server that keeps no validators answers the whole document each time:
// the same document is unchanged, publishes nothing and signals no one,
// and a third fetch is unchanged alike.
TEST(Fetch, TheSameDocumentFromAServerWithoutValidatorsIsUnchanged) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  ASSERT_TRUE(serveAs(server, "plain.test", "etag off; if_modified_since off;")) << server.failure();
  const testsupport::ProcessResult first = fixture.fetch({"online"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const CacheState published = fixture.state(fixture.onlinePath());
  ASSERT_TRUE(published.exists);
  const std::string unchanged = "unchanged " + e2e::systemPath(fixture.onlinePath()) + " (" +
                                server.base() + "/online.cfg)\n";
  for (int round = 0; round < 2; ++round) {
    testsupport::ProcessResult again;
    EXPECT_FALSE(setDuring(kOnlineEvent, [&] { again = fixture.fetch({"online"}); })) << round;
    EXPECT_EQ(again.exitCode, 0) << round << ": " << again.err;
    EXPECT_EQ(again.out, unchanged) << round;
    EXPECT_TRUE(fixture.state(fixture.onlinePath()) == published) << round;
  }
  EXPECT_EQ(server.count("/online.cfg", 200, 3), 3) << server.accessLog();
  EXPECT_EQ(fixture.answer(), "https://plain.test\n");
}

// A server that sends Last-Modified alone: it is what the next fetch asks
// with, and the answer is a 304.
TEST(Fetch, LastModifiedAloneMakesTheNextFetchConditional) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  ASSERT_TRUE(serveAs(server, "dated.test", "etag off;")) << server.failure();
  ASSERT_EQ(fixture.fetch({"online"}).exitCode, 0);
  // Kept as the server sent it, without the header line's end.
  const Json::Value kept = knownOf(fixture);
  EXPECT_EQ(kept["url"].asString(), server.base() + "/online.cfg");
  EXPECT_EQ(kept["etag"].asString(), "");
  EXPECT_TRUE(isHttpDate(kept["lastModified"].asString())) << kept["lastModified"].asString();
  const testsupport::ProcessResult again = fixture.fetch({"online"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "unchanged " + e2e::systemPath(fixture.onlinePath()) + " (" + server.base() +
                           "/online.cfg)\n");
  EXPECT_EQ(server.count("/online.cfg", 304, 1), 1) << server.accessLog();
  EXPECT_EQ(server.count("/online.cfg", 200), 1) << server.accessLog();
}

// Nothing published: the one line names each URL in turn and why it gave
// nothing, a refused document with the stage and the reason of its refusal.
TEST(Fetch, NothingPublishedNamesEachUrlAndWhy) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  std::string tampered = servedDocument(documentText({{"account", "tampered.test"}}));
  tampered[3] = tampered[3] == 'A' ? 'B' : 'A';
  const std::string start = "domainctl: fetch online: nothing published: " + server.base() + "/online.cfg: ";
  const std::string second = "; " + server.base() + "/second.cfg: the server answered HTTP 404\n";
  struct Case {
    const char* row;
    std::string served;
    std::string why;
  } cases[] = {
      {"a bad signature", tampered,
       "its document would be refused (bad signature): its embedded signature does not verify with "
       "the library's built-in key; serve it signed with that key's private half (domainctl sign)"},
      {"no JSON", servedDocument("{\"services\": [oops"),
       "its document would be refused (does not parse): "},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server.serve("/online.cfg", c.served)) << server.failure();
    const testsupport::ProcessResult result = fixture.fetch({"online"});
    EXPECT_EQ(result.exitCode, 1) << c.row;
    EXPECT_EQ(result.err.rfind(start + c.why, 0), 0u) << c.row << ": " << result.err;
    EXPECT_EQ(result.err.find("signature", start.size() + c.why.size()), std::string::npos)
        << c.row << ": " << result.err;
    const size_t end = result.err.size() >= second.size() ? result.err.size() - second.size() : 0;
    EXPECT_EQ(result.err.substr(end), second) << c.row << ": " << result.err;
  }

  // URLs that are not asked at all.
  const std::string asked = server.accessLog();
  e2e::CacheUrls urls;
  urls.online = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/online.cfg,no-url-here";
  fixture.host().configure(urls);
  const testsupport::ProcessResult refused = fixture.fetch({"online"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "domainctl: fetch online: nothing published: ftp://127.0.0.1:" +
                             std::to_string(server.port()) +
                             "/online.cfg: it is no HTTPS URL; documents are fetched over HTTPS "
                             "only; no-url-here: it is no URL\n");
  EXPECT_EQ(server.accessLog(), asked);
}

// A peer that takes the connection and never answers the TLS handshake:
// the connect time-out ends it, well before the request's own.
TEST(Fetch, AHandshakeThatNeverEndsIsBoundByTheConnectTimeout) {
  FetchHost fixture;
  std::string stalling = fixture.server().peerUrl("/stall");
  ASSERT_EQ(stalling.rfind("http://", 0), 0u) << stalling;
  stalling.insert(4, "s");
  e2e::CacheUrls urls;
  urls.online = stalling;
  fixture.host().configure(urls);
  const auto begin = std::chrono::steady_clock::now();
  const testsupport::ProcessResult result =
      fixture.host().domainctl({"fetch", "online", "--cacert", fixture.server().authority(),
                                "--connect-timeout", "0.5", "--timeout", "40"});
  // Bounded from above only, by half the request's own time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_NE(result.err.find(stalling + ": it timed out ("), std::string::npos) << result.err;
}

// A document the library would adopt that cannot be written: one line that
// names the URL that answered and what to check; nothing half-written.
TEST(Fetch, AnAnswerThatCannotBePublishedSaysWhichUrlAnsweredAndWhy) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  ASSERT_TRUE(fixture.server().serve("/online.cfg",
                                     servedDocument(documentText({{"account", "served.test"}}))))
      << fixture.server().failure();
  // A file where the cache files' folder would be.
  const std::string folder = e2e::systemPath(fixture.host().domainFolder());
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
  testsupport::writeFile(folder, "not a folder");
  const testsupport::ProcessResult result = fixture.fetch({"online"});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_EQ(result.err, "domainctl: fetch online: nothing published: " + fixture.server().base() +
                            "/online.cfg answered, but cannot make the folder of '" +
                            e2e::systemPath(fixture.onlinePath()) +
                            "'; check that you may write below it\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(testsupport::readFile(folder), "not a folder");
}

// Back from failures to the same document, the updater says so once; its
// failures are then forgotten, so that the next failure waits one period
// again; SIGINT ends it as SIGTERM does.
TEST(Updater, ComesBackToTheSameDocumentAndForgetsItsFailures) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  ASSERT_TRUE(server.serve("/online.cfg", servedDocument(documentText({{"account", "same.test"}}))))
      << server.failure();
  auto updater = fixture.updater({"--every", "0.3", "--backoff-max", "1.2", "online"});
  EXPECT_EQ(next(*updater, 10000), "online: published " + e2e::systemPath(fixture.onlinePath()) +
                                       " from " + server.base() + "/online.cfg");

  server.stop();
  EXPECT_TRUE(startsWith(next(*updater, 10000), "online: failed: "));
  const std::string second = next(*updater, 10000);
  EXPECT_TRUE(startsWith(second, "online: failed: ")) << second;
  EXPECT_NE(second.find("; next try in 0.6 s"), std::string::npos) << second;

  ASSERT_TRUE(server.start()) << server.failure();
  // Failures from before the start may still be on their way (bounded).
  const auto back = std::chrono::steady_clock::now();
  std::string line = next(*updater, 10000);
  while (startsWith(line, "online: failed: ") &&
         std::chrono::steady_clock::now() - back < std::chrono::seconds(30))
    line = next(*updater, 10000);
  EXPECT_EQ(line, "online: unchanged after the failures (" + server.base() + "/online.cfg)");

  server.stop();
  const std::string again = next(*updater, 10000);
  EXPECT_TRUE(startsWith(again, "online: failed: ")) << again;
  EXPECT_NE(again.find("; next try in 0.3 s"), std::string::npos) << again;

  kill(updater->pid(), SIGINT);
  EXPECT_EQ(next(*updater, 10000), "stopped");
  EXPECT_EQ(updater->wait(), 0);
  EXPECT_EQ(fixture.answer(), "https://same.test\n");
}

// Each sign-out is told, also after a sign-in between with the same reason
// before it, and a sign-out that follows a sign-in at once is not taken for
// the sign-in's own signal.
TEST(Updater, TellsEachSignOutAgain) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  ASSERT_TRUE(fixture.server().serve("/custom.cfg",
                                     servedDocument(documentText({{"account", "custom.test"}}))))
      << fixture.server().failure();
  auto updater = fixture.updater({"--every", "600", "account-custom"});
  const std::string nobody =
      "account-custom: not fetched: nobody is signed in (\"UsingUserId\"); sign one in with "
      "'domainctl account sign-in USER_ID --coa ID'";
  EXPECT_EQ(next(*updater, 10000), nobody);
  ASSERT_EQ(fixture.host().domainctl({"account", "sign-in", "1001", "--coa", "77"}).exitCode, 0);
  EXPECT_TRUE(startsWith(next(*updater, 10000), "account-custom: published "));
  ASSERT_EQ(fixture.host().domainctl({"account", "sign-out"}).exitCode, 0);
  EXPECT_EQ(next(*updater, 10000), nobody);
  FetchHost::stop(*updater);
}

}  // namespace
}  // namespace fetchtest
