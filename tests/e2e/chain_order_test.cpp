// The order of the whole chain, seen by real hosts of the library: with
// every source holding "account", each answers before the next, and
// taking the service from the one that answers hands the answer to the
// next one down, pair by pair to the compiled-in document; the URL and
// the host lookups, whole and local, walk alike.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/cache_host.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

const char kBuiltInAccount[] = "https://account.dazidu.cn";

// The cache host's URLs, a global account URL when `global` is set, and
// the plain local file "local.json" of the program folder. Signatures are
// not checked: the order does not depend on them.
std::string settings(bool global) {
  const CacheUrls urls;
  std::string values = "\"DomainCfgLocal\": {\"resKey\": \"domain_cn\"}, "
                       "\"GetWinSpecialFoldersFromReg\": {\"support\": true}, "
                       "\"DomainCfgLocalCustomPath\": {\"url\": \"local.json\"}, "
                       "\"DomainCfgUrl\": {\"value\": \"" + urls.online + "\"}, "
                       "\"AccountCustomDomainCfgUrl\": {\"value\": \"" + urls.custom + "\"}, "
                       "\"AccountRegionDomainCfgUrl\": {\"value\": \"" + urls.region + "\"}";
  if (global)
    values += ", \"DomainMgrGlobalAccountDomainUrl\": {\"value\": \"https://global.test\"}";
  return "{\"switches\": {\"DomainMgrUsingNewConfigMgr\": true, \"DomainCfgLocalCustomNoCrypt\": "
         "true}, \"values\": {" + values + "}}";
}

// `command` is "url" or "host".
std::string lookup(const CacheHost& host, const char* command, bool local) {
  const testsupport::ProcessResult result = local ? host.domainctl({command, "--local", "account"})
                                                  : host.domainctl({command, "account"});
  return result.exitCode == 0 ? result.out.substr(0, result.out.size() - 1) : "(none)";
}

// The host of an answer "https://HOST".
std::string hostOf(const std::string& url) { return url.substr(url.find("://") + 3); }

TEST(ChainOrder, EachSourceAnswersBeforeTheNext) {
  CacheHost host;
  testsupport::writeFile(host.folderFile("optionhub.json"), settings(true));
  ASSERT_EQ(host.domainctl({"account", "sign-in", "1001", "--coa", "77"}).exitCode, 0);
  host.publish("account-custom", host.document("custom.json", {{"account", "custom.test"}}));
  host.publish("account-region", host.document("region.json", {{"account", "region.test"}}));
  host.publish("online", host.document("online.json", {{"account", "online.test"}}));
  testsupport::writeFile(host.folderFile("local.json"),
                         R"({"services": [{"name": "account", "host": "local.test"}]})");

  // Each step takes "account" from the source that answered before; the
  // local lookup skips the two account sources.
  const std::string noAccount = R"({"services": [{"name": "other", "host": "other.test"}]})";
  testsupport::writeFile(host.folderFile("no-account.json"), noAccount);
  struct Step {
    const char* row;
    void (*take)(CacheHost& host);
    std::string whole;
    std::string local;
  };
  const Step steps[] = {
      {"all six hold it", [](CacheHost&) {}, "https://custom.test", "https://global.test"},
      {"account custom before account region",
       [](CacheHost& h) { h.publish("account-custom", h.folderFile("no-account.json")); },
       "https://region.test", "https://global.test"},
      {"account region before global",
       [](CacheHost& h) { h.publish("account-region", h.folderFile("no-account.json")); },
       "https://global.test", "https://global.test"},
      {"global before online",
       [](CacheHost& h) { testsupport::writeFile(h.folderFile("optionhub.json"), settings(false)); },
       "https://online.test", "https://online.test"},
      {"online before local",
       [](CacheHost& h) { h.publish("online", h.folderFile("no-account.json")); },
       "https://local.test", "https://local.test"},
      {"local before built-in",
       [](CacheHost& h) {
         testsupport::writeFile(h.folderFile("local.json"),
                                R"({"services": [{"name": "other", "host": "other.test"}]})");
       },
       kBuiltInAccount, kBuiltInAccount},
  };
  for (const Step& step : steps) {
    step.take(host);
    EXPECT_EQ(lookup(host, "url", false), step.whole) << step.row;
    EXPECT_EQ(lookup(host, "url", true), step.local) << step.row << " (local lookup)";
    EXPECT_EQ(lookup(host, "host", false), hostOf(step.whole)) << step.row << " (host)";
    EXPECT_EQ(lookup(host, "host", true), hostOf(step.local)) << step.row << " (local host)";
  }
}

}  // namespace
}  // namespace e2e
