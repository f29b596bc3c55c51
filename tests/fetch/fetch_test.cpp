// domainctl fetch against a real nginx on 127.0.0.1: what reaches the
// programs of a folder, what an unchanged document costs, and every fault
// of the network, the peer or the document leaving everything as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/fetch/fetch_fixture.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/environment_override.h"
#include "tests/support/temp_dir.h"

namespace fetchtest {
namespace {

const char kOnlineEvent[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";
const char kBuiltInAccount[] = "https://account.dazidu.cn";

size_t lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(Fetch, ANewDocumentReachesTwelveProgramsAndAnUnchangedOneCostsA304AndNoSignal) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  const std::string served = servedDocument(documentText({{"account", "served.test"}}));
  ASSERT_TRUE(fixture.server().serve("/online.cfg", served)) << fixture.server().failure();
  // What the server serves, checked as fetch will check it.
  testsupport::writeFile(fixture.host().folderFile("served.cfg"), served);
  const testsupport::ProcessResult check =
      fixture.host().domainctl({"check", fixture.host().folderFile("served.cfg"), "--source", "served"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.out.find("embedded signature verified"), std::string::npos) << check.out;
  testsupport::writeFile(fixture.host().folderFile("tampered.cfg"), "x" + served);
  EXPECT_EQ(fixture.host().domainctl({"check", fixture.host().folderFile("tampered.cfg"), "--source",
                                      "served"}).exitCode, 1);
  auto watchers = fixture.watchers(12, 1);

  testsupport::ProcessResult first;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(setDuring(kOnlineEvent, [&] { first = fixture.fetch({"online"}); }));
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "published " + e2e::systemPath(fixture.onlinePath()) + " from " +
                           fixture.server().base() + "/online.cfg\n");
  for (auto& watcher : watchers) {
    std::string line;
    EXPECT_TRUE(watcher->readLine(&line, 20000));
    EXPECT_EQ(line, "account https://served.test");
  }
  const double followMs = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - begin).count();
  std::cout << "fetch and twelve programs following: " << followMs << " ms\n";
  for (auto& watcher : watchers) EXPECT_EQ(watcher->wait(), 0);

  const CacheState before = fixture.state(fixture.onlinePath());
  ASSERT_TRUE(before.exists);
  testsupport::ProcessResult second;
  EXPECT_FALSE(setDuring(kOnlineEvent, [&] { second = fixture.fetch({"online"}); }))
      << "an unchanged document signals no one";
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out.rfind("unchanged ", 0), 0u) << second.out;
  EXPECT_EQ(fixture.server().count("/online.cfg", 304, 1), 1) << fixture.server().accessLog();
  EXPECT_EQ(fixture.server().count("/online.cfg", 200, 1), 1) << fixture.server().accessLog();
  EXPECT_EQ(fixture.server().count("/second.cfg", 404), 0) << "one request, no more";
  EXPECT_TRUE(fixture.state(fixture.onlinePath()) == before);
  // The cost of an unchanged document, the whole process included: printed
  // for docs/benchmarks.md, not asserted.
  std::vector<double> cpuMs;
  for (int i = 0; i < 5; ++i) {
    rusage beforeRun{}, afterRun{};
    getrusage(RUSAGE_CHILDREN, &beforeRun);
    EXPECT_EQ(fixture.fetch({"online"}).exitCode, 0);
    getrusage(RUSAGE_CHILDREN, &afterRun);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    cpuMs.push_back(ms(afterRun.ru_utime) - ms(beforeRun.ru_utime) + ms(afterRun.ru_stime) -
                    ms(beforeRun.ru_stime));
  }
  std::sort(cpuMs.begin(), cpuMs.end());
  std::cout << "unchanged fetch, whole process: median " << cpuMs[2] << " ms CPU (min " << cpuMs[0]
            << ", max " << cpuMs[4] << ")\n";
  EXPECT_EQ(fixture.server().count("/online.cfg", 304, 6), 6) << "one request each";

  // The server's next document is a change again. (nginx's validators are
  // the file's size and time in seconds: it is longer by more than a
  // cipher block.)
  ASSERT_TRUE(fixture.server().serve("/online.cfg", servedDocument(documentText({{"account", "next-document-with-a-host-name-much-longer.test"}})))) << fixture.server().failure();
  EXPECT_TRUE(setDuring(kOnlineEvent, [&] { EXPECT_EQ(fixture.fetch({"online"}).exitCode, 0); }));
  const testsupport::ProcessResult url = fixture.host().domainctl({"url", "account"});
  EXPECT_EQ(url.out, "https://next-document-with-a-host-name-much-longer.test\n");
}

TEST(Fetch, FaultsLeaveTheCacheFileTheDigestAndEveryProgramAsTheyWere) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  const CacheState kept = fixture.fetchServed("kept.test");
  ASSERT_TRUE(kept.exists);
  auto watchers = fixture.watchers(12, 1);

  const std::string plain = documentText({{"account", "refused.test"}});
  const std::string otherKey(64, 'b');
  std::string tampered = servedDocument(plain);
  tampered[3] = tampered[3] == 'A' ? 'B' : 'A';
  ASSERT_TRUE(server.serve("/other-key.cfg",
               testsupport::signedFile(testsupport::encryptDocument(plain, otherKey)))) << server.failure();
  ASSERT_TRUE(server.serve("/tampered.cfg", tampered)) << server.failure();
  ASSERT_TRUE(server.serve("/no-json.cfg", servedDocument("{\"services\": [oops"))) << server.failure();
  ASSERT_TRUE(server.serve("/unsigned.cfg", testsupport::encryptDocument(plain, testsupport::developmentCipherKeyHex()))) << server.failure();
  // Where the redirects lead: a document the library would adopt.
  ASSERT_TRUE(server.serve("/kept.cfg", servedDocument(documentText({{"account", "redirected.test"}})))) << server.failure();
  ASSERT_TRUE(server.serve("/big.cfg", std::string(16u * 1024u * 1024u + 1u, 'A'))) << server.failure();
  const std::string port = std::to_string(server.port());
  // Another file in the document's place: nginx's validators (mtime and
  // size) could take it for the one the cache holds.
  auto file = [&](const char* name) {
    return "alias " + server.folder(std::string("www/") + name) + "; etag off; if_modified_since off;";
  };

  struct Case {
    const char* row;
    std::string cert;    // the server's certificate
    std::string online;  // what "/online.cfg" does; empty: serves the document
    std::string says;    // in the one-line reason
    bool down = false;   // nginx not running
    bool noAuthority = false;
    std::vector<std::string> args = {"online"};
  } cases[] = {
      {"connection refused", "loopback", "", "onnect", true},
      {"404", "loopback", "return 404;", "HTTP 404"},
      {"500", "loopback", "return 500;", "HTTP 500"},
      {"a stalling server", "loopback", "proxy_pass " + server.peerUrl("/stall") + ";", "timed out",
       false, false, {"online", "--timeout", "1"}},
      {"a body cut halfway", "loopback",
       "proxy_pass " + server.peerUrl("/cut") + "; proxy_buffering off;", "closed"},
      {"a body over the limit", "loopback", file("big.cfg"),
       "larger than the library reads"},
      {"does not decrypt", "loopback", file("other-key.cfg"),
       "does not decrypt"},
      {"fails its signature", "loopback", file("tampered.cfg"),
       "bad signature"},
      {"carries no signature", "loopback", file("unsigned.cfg"),
       "bad signature"},
      {"does not parse", "loopback", file("no-json.cfg"),
       "does not parse"},
      {"a redirect to plain HTTP", "loopback",
       "return 302 http://127.0.0.1:" + port + "/kept.cfg;", "no HTTPS URL"},
      {"a redirect to another host", "loopback",
       "return 302 https://localhost:" + port + "/kept.cfg;", "on another host"},
      {"a certificate for another name", "other", "", "subject name"},
      {"an expired certificate", "expired", "", "expired"},
      {"an authority not trusted", "loopback", "", "certificate", false, true},
  };
  for (const Case& c : cases) {
    server.stop();
    if (!c.down) {
      ASSERT_TRUE(server.start(c.cert, c.online)) << server.failure();
    }
    testsupport::ProcessResult result;
    if (c.noAuthority) {
      result = fixture.host().domainctl({"fetch", "online", "--timeout", "10"});
    } else {
      result = fixture.fetch(c.args);
    }
    std::cout << c.row << ": " << result.err;
    EXPECT_EQ(result.exitCode, 1) << c.row << ": " << result.out;
    EXPECT_EQ(lines(result.err), 1u) << c.row << ": " << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << c.row << ": " << result.err;
    EXPECT_NE(result.err.find("nothing published"), std::string::npos) << c.row << ": " << result.err;
    EXPECT_TRUE(fixture.state(fixture.onlinePath()) == kept) << c.row;
    EXPECT_EQ(fixture.answer(), "https://kept.test\n") << c.row;
  }
  for (auto& watcher : watchers) {
    std::string line;
    EXPECT_FALSE(watcher->readLine(&line, 0)) << "a program changed its answer: " << line;
  }

  // The first URL failing and the second answering: published from the
  // second, and every program follows.
  server.stop();
  ASSERT_TRUE(server.start("loopback", "return 500;")) << server.failure();
  ASSERT_TRUE(server.serve("/second.cfg", servedDocument(documentText({{"account", "second.test"}})))) << server.failure();
  const testsupport::ProcessResult second = fixture.fetch({"online"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("from " + server.base() + "/second.cfg"), std::string::npos) << second.out;
  for (auto& watcher : watchers) {
    std::string line;
    EXPECT_TRUE(watcher->readLine(&line, 20000));
    EXPECT_EQ(line, "account https://second.test");
  }
}

// The validators of a document go only to the URL that served it: another
// URL whose file happens to have the same size and time (nginx's validators)
// still sends its own document, which is published.
TEST(Fetch, ValidatorsGoOnlyToTheUrlWhoseDocumentTheyBelongTo) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  HttpsServer& server = fixture.server();
  // Host names of one length: the served files are of one size.
  ASSERT_TRUE(server.serve("/second.cfg", servedDocument(documentText({{"account", "second.test"}}))))
      << server.failure();
  const testsupport::ProcessResult first = fixture.fetch({"online"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("from " + server.base() + "/second.cfg"), std::string::npos) << first.out;

  ASSERT_TRUE(server.serve("/online.cfg", servedDocument(documentText({{"account", "online.test"}}))))
      << server.failure();
  std::error_code error;
  const std::filesystem::path online = server.folder("www/online.cfg");
  const std::filesystem::path second = server.folder("www/second.cfg");
  ASSERT_EQ(std::filesystem::file_size(online, error), std::filesystem::file_size(second, error));
  std::filesystem::last_write_time(online, std::filesystem::last_write_time(second, error), error);
  ASSERT_FALSE(error) << error.message();

  const testsupport::ProcessResult next = fixture.fetch({"online"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.out, "published " + e2e::systemPath(fixture.onlinePath()) + " from " + server.base() +
                          "/online.cfg\n");
  EXPECT_EQ(fixture.server().count("/online.cfg", 304), 0) << fixture.server().accessLog();
  EXPECT_EQ(fixture.answer(), "https://online.test\n");
}

// What fetch applies to a served document follows the library's switch:
// with signatures checked, only the built-in key's signature passes; with
// them off, a signature (even a forged one) is taken off unchecked and an
// unsigned document passes, as the library would read either. The cache
// file holds the encrypted document without its signature.
TEST(Fetch, AServedDocumentIsCheckedAsTheLibraryChecksSignatures) {
  REQUIRE_DEVELOPMENT_SIGNING_KEY();
  FetchHost fixture;
  const std::string encrypted = testsupport::encryptDocument(
      documentText({{"account", "served.test"}}), testsupport::developmentCipherKeyHex());
  const std::string signedText = testsupport::signedFile(encrypted);
  std::string forged = signedText;
  forged.back() = forged.back() == '0' ? '1' : '0';
  const std::string settings = fixture.host().folderFile("optionhub.json");
  const std::string checked = testsupport::readFile(settings);
  std::string unchecked = checked;
  const std::string on = "\"DomainCfgVerifySignature\": true";
  ASSERT_NE(unchecked.find(on), std::string::npos) << unchecked;
  unchecked.replace(unchecked.find(on), on.size(), "\"DomainCfgVerifySignature\": false");
  struct Case {
    const char* row;
    bool verify;
    const std::string* served;
    int exitCode;
    const char* says;
  } cases[] = {
      {"signed, checked", true, &signedText, 0, "embedded signature verified"},
      {"not signed, checked", true, &encrypted, 1, "does not verify with the library's built-in key"},
      {"forged, checked", true, &forged, 1, "does not verify with the library's built-in key"},
      {"signed, not checked", false, &signedText, 0, "signature taken off unchecked"},
      {"forged, not checked", false, &forged, 0, "signature taken off unchecked"},
      {"not signed, not checked", false, &encrypted, 0, "no signature (DomainCfgVerifySignature is off)"},
  };
  const std::string file = fixture.host().folderFile("served.cfg");
  for (const Case& c : cases) {
    testsupport::writeFile(settings, c.verify ? checked : unchecked);
    testsupport::writeFile(file, *c.served);
    const testsupport::ProcessResult result =
        fixture.host().domainctl({"check", file, "--source", "served"});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.row << ": " << result.out << result.err;
    EXPECT_NE((result.out + result.err).find(c.says), std::string::npos)
        << c.row << ": " << result.out << result.err;
    if (c.exitCode == 0) {
      EXPECT_NE(result.out.find("decrypted with the program folder's domaincfg.key"), std::string::npos)
          << c.row;
    }
  }
  testsupport::writeFile(settings, unchecked);
  ASSERT_TRUE(fixture.server().serve("/online.cfg", forged)) << fixture.server().failure();
  const testsupport::ProcessResult fetched = fixture.fetch({"online"});
  ASSERT_EQ(fetched.exitCode, 0) << fetched.err;
  const CacheState state = fixture.state(fixture.onlinePath());
  EXPECT_EQ(state.bytes, encrypted);
  EXPECT_EQ(fixture.answer(), "https://served.test\n");
}

// libcurl is loaded by fetch alone: a libcurl.so.4 the loader finds first
// that cannot serve makes fetch fail with one line and exit 1, while the
// other commands, which never load it, run as ever. A copy of the
// configuration center is a library without any of curl's functions.
TEST(Fetch, OnlyFetchLoadsLibcurlAndSaysWhenItCannot) {
  FetchHost fixture;
  ASSERT_TRUE(fixture.server().serve("/online.cfg", "unused")) << fixture.server().failure();
  struct Case {
    const char* row;
    const char* library;  // what the folder's libcurl.so.4 is
    const char* says;
  } cases[] = {
      {"no library", "", "libcurl.so.4 cannot be loaded"},
      {"a library without curl's functions", "optionhub.dll", "libcurl.so.4 lacks curl_global_init"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir folder;
    if (*c.library == '\0') {
      testsupport::writeFile(folder.file("libcurl.so.4"), "no library\n");
    } else {
      testsupport::copyFile(fixture.host().folderFile(c.library), folder.file("libcurl.so.4"));
    }
    testsupport::EnvironmentOverride searched("LD_LIBRARY_PATH", folder.path());
    const testsupport::ProcessResult fetched = fixture.fetch({"online"});
    EXPECT_EQ(fetched.exitCode, 1) << c.row << ": " << fetched.out;
    EXPECT_EQ(lines(fetched.err), 1u) << c.row << ": " << fetched.err;
    EXPECT_NE(fetched.err.find(c.says), std::string::npos) << c.row << ": " << fetched.err;
    const testsupport::ProcessResult looked = fixture.host().domainctl({"url", "account"});
    // A libcurl loaded at the start would be this one, and the loader
    // would say so on the error stream (or end the program).
    EXPECT_EQ(looked.exitCode, 0) << c.row << ": " << looked.err;
    EXPECT_EQ(looked.err, "") << c.row;
    EXPECT_EQ(looked.out, std::string(kBuiltInAccount) + "\n") << c.row;
  }
  EXPECT_EQ(fixture.server().count("/online.cfg", 200), 0);
}

TEST(Fetch, WrongCallsAndSourcesWithoutACacheFile) {
  FetchHost fixture;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  } cases[] = {
      {{}, 2, "fetch takes one source"},
      {{"everything"}, 2, "unknown source"},
      {{"online", "online"}, 2, "fetch takes one source"},
      {{"online", "--timeout", "0"}, 2, "positive number of seconds"},
      {{"online", "--backoff-max", "3"}, 2, "goes with --every"},
      // Below a millisecond: no time-out or period of 0 ms.
      {{"online", "--timeout", "0.0004"}, 2, "--timeout takes a positive number of seconds"},
      {{"online", "--connect-timeout", "0.0001"}, 2, "--connect-timeout takes a positive number"},
      {{"account-custom"}, 1, "nobody is signed in"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"fetch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testsupport::ProcessResult result = fixture.host().domainctl(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.says;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace fetchtest
