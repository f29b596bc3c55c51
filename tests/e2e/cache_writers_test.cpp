// Downloaded and per-account documents between real processes: a host of
// the library runs in one process, domainctl plays the suite's writers in
// others, and the host's answers follow without any call into the library
// from the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
  auto watch = host.watch({"account"}, 2);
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
  EXPECT_EQ(watch->wait(), 0);
}

}  // namespace
}  // namespace e2e
