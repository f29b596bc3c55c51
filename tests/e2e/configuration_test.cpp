// What the configuration center's settings do to the answers, each case in
// a fresh process with its own program folder.
#include <gtest/gtest.h>

#include "tests/e2e/program_folder.h"

namespace e2e {
namespace {

const char kChain[] = "DomainMgrUsingNewConfigMgr";
const char kFallback[] = "DomainServiceNameFallback";
const std::vector<std::string> kBuiltIn = {"DomainCfgLocal", "resKey", "domain_cn"};
const std::string kAccountUrl = "https://account.dazidu.cn\n";

std::vector<std::string> globalUrl(const std::string& url) {
  return {"DomainMgrGlobalAccountDomainUrl", "value", url};
}

struct Case {
  const char* what;
  std::string settings;
  std::vector<std::string> args;
  std::string out;  // empty: no answer (exit 1)
};

void expectAnswers(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ProgramFolder folder;
    folder.writeSettings(c.settings);
    auto result = folder.domainctl(c.args);
    EXPECT_EQ(result.out, c.out) << c.what << ": " << result.err;
    EXPECT_EQ(result.exitCode, c.out.empty() ? 1 : 0) << c.what;
  }
}

TEST(Configuration, GlobalAccountUrlOverridesOnlyAccountAndOnlyWithTheChainOn) {
  expectAnswers({
      {"chain on", settings({kChain}, {kBuiltIn, globalUrl("https://id.example.test:8443/v2?tenant=1")}),
       {"url", "account"}, "https://id.example.test:8443/v2\n"},
      {"local lookups see it", settings({kChain}, {kBuiltIn, globalUrl("https://id.example.test:8443/v2")}),
       {"host", "--local", "account"}, "id.example.test\n"},
      {"default port left out", settings({kChain}, {kBuiltIn, globalUrl("https://id.example.test:443")}),
       {"url", "account"}, "https://id.example.test\n"},
      {"empty scheme kept", settings({kChain}, {kBuiltIn, globalUrl("://id.example.test/a")}),
       {"url", "account"}, "id.example.test/a\n"},
      {"other services pass on", settings({kChain}, {kBuiltIn, globalUrl("https://id.example.test")}),
       {"url", "drive"}, "https://drive.dazidu.cn\n"},
      {"bare host is no URL", settings({kChain}, {kBuiltIn, globalUrl("id.example.test")}),
       {"url", "account"}, kAccountUrl},
      {"chain off", settings({}, {kBuiltIn, globalUrl("https://id.example.test")}),
       {"url", "account"}, kAccountUrl},
      {"disabling allowed, nothing disables",
       settings({kChain, "AllowDisableDomainCfgMgrByFpccomb"},
                {kBuiltIn, globalUrl("https://id.example.test")}),
       {"url", "account"}, "https://id.example.test\n"},
  });
}

TEST(Configuration, AliasFallback) {
  expectAnswers({
      {"on, chain on", settings({kChain, kFallback}, {kBuiltIn}), {"url", "passport"}, kAccountUrl},
      {"on, chain off", settings({kFallback}, {kBuiltIn}), {"host", "netdisk"}, "drive.dazidu.cn\n"},
      {"on, name held", settings({kChain, kFallback}, {kBuiltIn}), {"url", "account"}, kAccountUrl},
      {"off", settings({kChain}, {kBuiltIn}), {"url", "passport"}, ""},
      {"off, chain off", settings({}, {kBuiltIn}), {"url", "passport"}, ""},
  });
}

TEST(Configuration, BuiltInDocumentIsChosenByItsExactKey) {
  expectAnswers({
      {"exact key", settings({}, {kBuiltIn}), {"url", "drive"}, "https://drive.dazidu.cn\n"},
      {"upper case", settings({}, {{"DomainCfgLocal", "resKey", "DOMAIN_CN"}}), {"url", "drive"}, ""},
      {"trailing blank", settings({}, {{"DomainCfgLocal", "resKey", "domain_cn "}}), {"url", "drive"}, ""},
      {"no key", settings({kChain}, {}), {"url", "drive"}, ""},
  });
}

TEST(Configuration, BuiltInServicesWithoutSchemeAnswerWithoutOne) {
  expectAnswers({
      {"url", settings({}, {kBuiltIn}), {"url", "talk-export"}, "talk-export.dazidu.cn\n"},
      {"host", settings({}, {kBuiltIn}), {"host", "note-audit"}, "note-audit.dzcdn.cn\n"},
  });
}

TEST(Configuration, MissingOrBrokenConfigurationCenterLeavesNoDocument) {
  // Without a center every switch reads on and every value unset, so no
  // document is chosen; a broken settings file sets nothing at all.
  const std::string fine = settings({kChain}, {kBuiltIn});
  struct Setup {
    const char* what;
    const char* removed;
    std::string settingsText;
  };
  const Setup setups[] = {
      {"no optionhub.dll", "optionhub.dll", fine},
      {"no marker beside the host", "brq.dll", fine},
      {"no settings file", "optionhub.json", fine},
      {"settings not JSON", nullptr, "{\"switches\": {"},
      {"settings not an object", nullptr, "[1, 2]"},
      {"optionhub.dll not a library", "optionhub.dll", fine},
  };
  for (const Setup& setup : setups) {
    ProgramFolder folder;
    folder.writeSettings(setup.settingsText);
    if (setup.removed != nullptr) folder.remove(setup.removed);
    if (std::string(setup.what) == "optionhub.dll not a library")
      testsupport::writeFile(folder.file("optionhub.dll"), "not a shared object");
    auto result = folder.domainctl({"url", "account"});
    EXPECT_EQ(result.exitCode, 1) << setup.what << ": " << result.out;
    EXPECT_EQ(result.out, "") << setup.what;
  }
}

}  // namespace
}  // namespace e2e
