// Downloaded and per-account documents between real processes: a host of
// the library runs in one process, domainctl plays the suite's writers in
// others, and the host's answers follow without any call into the library
// from the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "integrity/md5_hex.h"
#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/e2e/cache_host.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

const char kBuiltInAccount[] = "https://account.dazidu.cn";
const char kOnlineEvent[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";

// Waits until no one has the event set any more: a listener took the
// signal. False when that does not happen within 20 s.
bool signalTaken(const char* name) {
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name));
  for (int i = 0; i < 2000; ++i) {
    if (WaitForSingleObject(event.get(), 0) == WAIT_TIMEOUT) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string freshUrl(const CacheHost& host, const std::string& name) {
  const testsupport::ProcessResult result = host.domainctl({"url", name});
  return result.exitCode == 0 ? result.out.substr(0, result.out.size() - 1) : "(none)";
}

TEST(CacheFileNames, FollowTheConcatenatedRequestParameters) {
  struct Case {
    const char* row;
    std::string urls;
    std::string params;  // "OnlineConfigRequestParams"; empty: not set
    std::string hashed;
  } cases[] = {
      {"two URLs, no parameters", "https://a.test/x,https://b.test/y", "",
       "https://a.test/xhttps://b.test/y"},
      {"parameters appended twice to each URL", "https://a.test/x,https://b.test/y", "&v=6",
       "https://a.test/x&v=6&v=6https://b.test/y&v=6&v=6"},
      {"\"a\" and \"bc\"", "a,bc", "", "abc"},
      {"\"abc\"", "abc", "", "abc"},
      {"empty pieces dropped", ",a,,bc,", "", "abc"},
      {"non-ASCII in UTF-8", "https://\xc3\xa9.test/", "", "https://\xc3\xa9.test/"},
  };
  for (const Case& c : cases) {
    CacheUrls urls;
    urls.online = c.urls;
    CacheHost host(urls);
    if (!c.params.empty()) host.setManagerValue("OnlineConfigRequestParams", c.params);
    const std::string document = host.document("doc.json", {{"account", "online.test"}});
    EXPECT_EQ(host.publish("online", document),
              host.domainFolder() + "\\domain_" + kdms::md5Hex(c.hashed) + ".cfg")
        << c.row;
  }
}

TEST(OnlineCache, APublishReachesARunningHostAndFailedOnesKeepItsDocument) {
  CacheHost host;
  // Its time is no bound here: the count ends it.
  auto watch = host.watch({"account"}, 2, 3600);
  ASSERT_EQ(watch->readLine(), std::string("account ") + kBuiltInAccount);

  const std::string path =
      host.publish("online", host.document("a.json", {{"account", "first.test"}}));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(watch->readLine(), "account https://first.test");

  // A file encrypted with another key, under its own digest.
  testsupport::TempDir keys;
  testsupport::writeFile(keys.file("other.key"), std::string(64, 'a') + "\n");
  host.publish("online", host.document("b.json", {{"account", "other-key.test"}}),
               {"--key", keys.file("other.key")});
  EXPECT_TRUE(signalTaken(kOnlineEvent));
  EXPECT_EQ(freshUrl(host, "account"), kBuiltInAccount) << "the file really is refused";

  // A good file under a wrong digest, then half of it under its digest.
  const std::string good = host.encrypt(host.document("c.json", {{"account", "bad.test"}}));
  ASSERT_FALSE(good.empty());
  host.placeCache(path, good, std::string(32, '0'), kOnlineEvent);
  EXPECT_TRUE(signalTaken(kOnlineEvent));
  EXPECT_EQ(freshUrl(host, "account"), kBuiltInAccount);
  host.placeCache(path, good.substr(0, good.size() / 2), kdms::md5Hex(good), kOnlineEvent);
  EXPECT_TRUE(signalTaken(kOnlineEvent));
  EXPECT_EQ(freshUrl(host, "account"), kBuiltInAccount);

  // The host kept the first document through all of them: its next change
  // is the last good publish.
  host.publish("online", host.document("e.json", {{"account", "last.test"}}));
  EXPECT_EQ(watch->readLine(), "account https://last.test");
  // That was the watch's second change, its count: it ends there.
  int code = -1;
  const bool ended = watch->wait(60000, &code);
  EXPECT_TRUE(ended) << "still watching after its counted changes";
  if (!ended) watch->kill();
  EXPECT_EQ(code, 0);
}

TEST(ListenerMutex, HeldByTheHostBeforeTheChainTurnsReloadsOff) {
  struct Case {
    const char* row;
    std::string owner;  // whose id the host's mutex carries; empty: none
    bool follows;
  } cases[] = {
      {"no mutex", "", true},
      {"the host's own id", "self", false},
      {"another process's id", "1", true},
  };
  for (const Case& c : cases) {
    CacheHost host;
    std::vector<std::string> args;
    if (!c.owner.empty()) args = {"--mutex-of", c.owner};
    args.push_back("account");
    auto probe = host.listenerHost(args);
    ASSERT_EQ(probe->readLine(), kBuiltInAccount) << c.row;
    // Held here too, so that a signal no one takes stays visible.
    kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, kOnlineEvent));
    host.publish("online", host.document("a.json", {{"account", "published.test"}}));
    if (c.follows) {
      EXPECT_TRUE(signalTaken(kOnlineEvent)) << c.row;
    }
    probe->closeInput();
    EXPECT_EQ(probe->readLine(), c.follows ? "https://published.test" : kBuiltInAccount) << c.row;
    EXPECT_EQ(probe->wait(), 0) << c.row;
    if (!c.follows) {
      EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0) << c.row << ": nobody listens";
    }
    // A new host (which takes the signal) reads the file.
    EXPECT_EQ(freshUrl(host, "account"), "https://published.test") << c.row;
  }
}

class AccountCache : public ::testing::Test {
 protected:
  void signIn(const std::vector<std::string>& args) {
    std::vector<std::string> call = {"account", "sign-in"};
    call.insert(call.end(), args.begin(), args.end());
    const testsupport::ProcessResult result = host_.domainctl(call);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(signalTaken(kAccountEvent));
  }

  static constexpr const char* kAccountEvent = "_#_NUV_ACCOUNT_DOMAIN_CONFIG_#_";
  CacheHost host_;
};

TEST_F(AccountCache, SignInAFirstCoaIdAndSignOut) {
  auto watch = host_.watch({"account", "drive"}, 4);
  ASSERT_EQ(watch->readLine(), std::string("account ") + kBuiltInAccount);
  const std::string builtInDrive = watch->readLine();

  // A user without parameters: nothing to publish for.
  signIn({"1001"});
  const std::string custom = host_.document("custom.json", {{"account", "custom.test"}});
  const testsupport::ProcessResult refused = host_.domainctl({"publish", "account-custom", custom});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("no coa_id or company_id"), std::string::npos) << refused.err;

  // The first coa_id: both sources move to the files it names.
  signIn({"1001", "--coa", "77"});
  const std::string customPath = host_.publish("account-custom", custom);
  EXPECT_EQ(customPath, host_.domainFolder() + "\\domain_" +
                            kdms::md5Hex("https://cfg.example.test/custom?coaid=77") + ".cfg");
  EXPECT_EQ(watch->readLine(), "account https://custom.test");
  const std::string regionPath =
      host_.publish("account-region", host_.document("region.json", {{"drive", "region.test"}}));
  EXPECT_EQ(regionPath, host_.domainFolder() + "\\domain_" +
                            kdms::md5Hex("https://cfg.example.test/region?coaid=77") + ".cfg");
  EXPECT_EQ(watch->readLine(), "drive https://region.test");

  // Signing out empties both: lookups fall through to the built-in document.
  ASSERT_EQ(host_.domainctl({"account", "sign-out"}).exitCode, 0);
  std::set<std::string> last = {watch->readLine(), watch->readLine()};
  EXPECT_EQ(last, (std::set<std::string>{std::string("account ") + kBuiltInAccount, builtInDrive}));
  EXPECT_EQ(watch->wait(), 0);
}

// update-account makes the account sources of its own process follow the
// signed-in user as the registry names it now, with no signal: a user set
// by hand (reg) is followed only once it is called.
TEST_F(AccountCache, UpdateAccountFollowsTheUserTheRegistryNamesNow) {
  signIn({"1001", "--coa", "77"});
  host_.publish("account-custom", host_.document("custom.json", {{"account", "custom.test"}}));
  ASSERT_EQ(host_.domainctl({"account", "sign-out"}).exitCode, 0);
  ASSERT_TRUE(signalTaken(kAccountEvent));
  const std::string script = host_.folderFile("script.txt");
  testsupport::writeFile(script,
                         "url account\n"
                         "reg set HKCU Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr UsingUserId 1001\n"
                         "url account\n"
                         "update-account\n"
                         "url account\n");
  const testsupport::ProcessResult result = host_.domainctl({"batch", script});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, std::string(kBuiltInAccount) + "\n" + kBuiltInAccount + "\nhttps://custom.test\n");
}

TEST_F(AccountCache, LocalLookupsSkipThePerAccountDocument) {
  signIn({"1001", "--company", "5"});
  host_.publish("account-custom", host_.document("custom.json", {{"account", "custom.test"}}));
  EXPECT_EQ(freshUrl(host_, "account"), "https://custom.test");
  const testsupport::ProcessResult local = host_.domainctl({"url", "--local", "account"});
  EXPECT_EQ(local.out, std::string(kBuiltInAccount) + "\n");
}

TEST(AccountCacheSameUrls, OnlyTheCustomSourceReloadsTheSharedFile) {
  CacheUrls urls;
  urls.region = urls.custom;
  CacheHost host(urls);
  ASSERT_EQ(host.domainctl({"account", "sign-in", "7", "--coa", "1"}).exitCode, 0);
  auto watch = host.watch({"probe-x", "probe-y"}, 3);
  ASSERT_EQ(watch->readLine(), "probe-x (none)");
  ASSERT_EQ(watch->readLine(), "probe-y (none)");

  // Both sources read this file; the event reaches the first one only.
  host.publish("account-custom", host.document("one.json", {{"probe-x", "one.test"}}));
  EXPECT_EQ(watch->readLine(), "probe-x https://one.test");

  // A new file for both, which only the custom source reloads: had the
  // region source taken the first file, it would now answer probe-x.
  ASSERT_EQ(host.domainctl({"account", "sign-in", "7", "--coa", "1", "--company", "2"}).exitCode, 0);
  ASSERT_TRUE(signalTaken("_#_NUV_ACCOUNT_DOMAIN_CONFIG_#_"));
  host.publish("account-region", host.document("two.json", {{"probe-y", "two.test"}}));
  std::set<std::string> last = {watch->readLine(), watch->readLine()};
  EXPECT_EQ(last, (std::set<std::string>{"probe-x (none)", "probe-y https://two.test"}));
  EXPECT_EQ(watch->wait(), 0);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Explain, NamesWhyEachFileDoesNotLoadAndWhoAnswers) {
  CacheHost host;
  const std::vector<std::string> params = {"https://cfg.example.test/online/ahttps://cfg.example.test/online/b"};
  const std::string path = host.domainFolder() + "\\domain_" + kdms::md5Hex(params[0]) + ".cfg";
  const std::string good = host.encrypt(host.document("good.json", {{"account", "online.test"}}));
  testsupport::writeFile(host.folderFile("plain.txt"), "not a document");
  testsupport::writeFile(host.folderFile("empty.json"), R"({"services": []})");
  const std::string notDocument = host.encrypt(host.folderFile("plain.txt"));
  const std::string noService = host.encrypt(host.folderFile("empty.json"));

  struct Case {
    const char* row;
    std::string content;  // empty: no file
    std::string digest;   // empty: the content's
    std::string state;
  } cases[] = {
      {"no file yet", "", "", "does not load: missing"},
      {"a wrong digest", good, std::string(32, '0'), "does not load: digest mismatch\n"},
      {"half of a file", good.substr(0, good.size() / 2), kdms::md5Hex(good),
       "does not load: digest mismatch\n"},
      {"plain text", "{\"services\": []}", "", "does not load: does not decrypt"},
      {"no document", notDocument, "", "does not load: does not parse"},
      {"no service", noService, "", "does not load: lists no service"},
      {"a good file", good, "", "loads"},
  };
  for (const Case& c : cases) {
    if (!c.content.empty())
      host.placeCache(path, c.content, c.digest.empty() ? kdms::md5Hex(c.content) : c.digest,
                      "dsvc-e2e-unheard");
    const testsupport::ProcessResult result = host.domainctl({"explain", "account"});
    const std::string& out = result.out;
    EXPECT_TRUE(contains(out, "online\n     file: " + systemPath(path) +
                                  " (encrypted, digest check)\n     " + c.state))
        << c.row << "\n" << out;
    EXPECT_TRUE(contains(out, "     listens to: _#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_\n"
                              "     holds "))
        << c.row << "\n" << out;
    EXPECT_TRUE(contains(out, "account-custom (per account; skipped by --local)\n"
                              "     file: none, nobody is signed in\n"
                              "     listens to: _#_NUV_ACCOUNT_DOMAIN_CONFIG_#_, _#_NUV_DOMAIN_CONFIG_ACCOUNT_CACHE_CHANGED_#_\n"
                              "     holds 0 services\n"))
        << c.row << "\n" << out;
    EXPECT_TRUE(contains(out, "1. account-custom: passed, holds no \"account\" (its "
                              "document is empty)"))
        << c.row << "\n" << out;
    if (c.state == "loads") {
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_TRUE(contains(out, "3. online: answers https://online.test\n")) << out;
    } else {
      std::string state = c.state;
      if (state.back() == '\n') state.pop_back();
      EXPECT_TRUE(contains(out, "3. online: passed, holds no \"account\" (its file " + state + ")"))
          << c.row << "\n" << out;
      EXPECT_TRUE(contains(out, "4. built-in: answers https://account.dazidu.cn\n"))
          << c.row << "\n" << out;
    }
  }
}

// repair puts right only what a killed writer left: a file whose stored
// digest is not its own stays refused, and repair fails saying so.
TEST(Repair, FailsWhileTheFileAndItsDigestDisagree) {
  CacheHost host;
  const std::string path =
      host.publish("online", host.document("good.json", {{"account", "online.test"}}));
  ASSERT_FALSE(path.empty());
  const testsupport::ProcessResult agreed = host.domainctl({"repair", "online"});
  EXPECT_EQ(agreed.exitCode, 0) << agreed.err;
  EXPECT_TRUE(contains(agreed.out, "the file and its digest agree\n")) << agreed.out;

  host.placeCache(path, host.encrypt(host.document("other.json", {{"account", "other.test"}})),
                  std::string(32, '0'), "dsvc-e2e-unheard");
  const testsupport::ProcessResult refused = host.domainctl({"repair", "online"});
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_TRUE(contains(refused.err, "does not match its stored digest; publish the document again"))
      << refused.err;
  EXPECT_FALSE(contains(refused.out, "agree")) << refused.out;
}

// repair says what it found and put right, line for line: no file yet; a
// killed writer's file removed; a killed writer's publish that had stored
// its digest completed.
TEST(Repair, SaysWhatItFoundAndPutRight) {
  CacheHost host;
  const std::string cache =
      host.domainFolder() + "\\domain_" +
      kdms::md5Hex("https://cfg.example.test/online/ahttps://cfg.example.test/online/b") + ".cfg";
  const std::string shown = systemPath(cache);
  const testsupport::ProcessResult none = host.domainctl({"repair", "online"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, shown + ": no cache file\n");

  ASSERT_EQ(host.publish("online", host.document("old.json", {{"account", "old.test"}})), cache);
  const std::string left = shown + ".publish-999999999";  // no process has that id
  testsupport::writeFile(left, "half a file");
  const testsupport::ProcessResult removed = host.domainctl({"repair", "online"});
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_EQ(removed.out, shown + ": 1 file(s) of killed writers removed; the file and its digest agree\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(left)));

  const std::string newer = host.encrypt(host.document("new.json", {{"account", "new.test"}}));
  host.placeCache(cache, testsupport::readFile(shown), kdms::md5Hex(newer), "dsvc-e2e-unheard");
  testsupport::writeFile(left, newer);
  const testsupport::ProcessResult completed = host.domainctl({"repair", "online"});
  EXPECT_EQ(completed.exitCode, 0) << completed.err;
  EXPECT_EQ(completed.out, shown + ": a killed writer's publish completed; the file and its digest agree\n");
  EXPECT_EQ(testsupport::readFile(shown), newer);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(left)));
}

TEST(Explain, TellsAUserWithoutIdsAndAServiceOfAnotherZoneGroup) {
  CacheHost host;
  ASSERT_EQ(host.domainctl({"account", "sign-in", "42"}).exitCode, 0);
  const std::string zoned = host.folderFile("zoned.json");
  testsupport::writeFile(zoned, R"({"services": [{"name": "account", "servings": [)"
                                R"({"zoneGroup": "EU", "addresses": {"ROOT": {"host": "eu.test"}}}]}]})");
  host.publish("online", zoned);
  const testsupport::ProcessResult result = host.domainctl({"explain", "--local", "account"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "file: none, user 42 has no coa_id or company_id")) << result.out;
  EXPECT_TRUE(contains(result.out, "without the account sources:\n"
                                   "  3. online: passed, holds \"account\" only for EU, "
                                   "not for DEFAULT\n"
                                   "  4. built-in: answers"))
      << result.out;
  EXPECT_EQ(host.domainctl({"explain"}).exitCode, 2);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(Publish, RefusesWhatNoSourceReadsAndWrongCalls) {
  CacheUrls urls;
  urls.online = ",";
  urls.region = "";
  CacheHost host(urls);
  const std::string document = host.document("doc.json", {{"account", "x.test"}});
  struct Case {
    const char* row;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {"only a comma configured", {"publish", "online", document}, 1, "no online URL"},
      {"no region URL", {"publish", "account-region", document}, 1, "no account URL"},
      {"nobody signed in", {"publish", "account-custom", document}, 1, "nobody is signed in"},
      {"unknown source", {"publish", "local", document}, 2, "unknown source"},
      {"no file", {"publish", "online"}, 2, "usage"},
      {"an empty file name", {"publish", "online", ""}, 2, "publish takes a source and one file"},
      {"repair without a source", {"repair"}, 2, "repair takes one source"},
      {"repair of a source without a cache file", {"repair", "local"}, 2, "unknown source 'local'"},
      {"a key file without name", {"publish", "online", document, "--key"}, 2, "--key"},
      {"sign-in without a user", {"account", "sign-in"}, 2, "one user id"},
      {"sign-out with a user", {"account", "sign-out", "1"}, 2, "nothing more"},
      {"watch without a name", {"watch", "--count", "1"}, 2, "at least one"},
      {"watch with a count that is no number", {"watch", "--count", "x", "a"}, 2, "whole number"},
      {"watch with an empty count", {"watch", "--count", "", "a"}, 2, "--count takes a whole number"},
      {"watch with an empty time", {"watch", "--for", "", "a"}, 2, "--for takes a whole number"},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessResult result = host.domainctl(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.row << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.row << ": " << result.err;
  }
  // Neither source is built, and explain says which setting would bring each in.
  const testsupport::ProcessResult explained = host.domainctl({"explain", "account"});
  EXPECT_EQ(explained.out.find(". online\n"), std::string::npos) << explained.out;
  EXPECT_EQ(explained.out.find(". account-region"), std::string::npos) << explained.out;
  EXPECT_NE(explained.out.find("  - online: values.DomainCfgUrl.value ',' lists no URL; set it "),
            std::string::npos)
      << explained.out;
  EXPECT_NE(explained.out.find("  - account-region: values.AccountRegionDomainCfgUrl.value is not "
                               "set; set it "),
            std::string::npos)
      << explained.out;
}

}  // namespace
}  // namespace e2e
