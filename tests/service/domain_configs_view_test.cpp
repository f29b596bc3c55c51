// The chain's view for explain: the request parameters an online source
// named its cache file with, held against the value as it reads now.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/text_convert.h"
#include "service/domain_configs_mgr.h"
#include "service/domain_configs_view.h"
#include "sources/online_domain_config.h"
#include "tests/platform/registry_values.h"
#include "tests/support/fake_source.h"
#include "tests/support/registry_sandbox.h"

namespace kdms {
namespace {

const char kManagerKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";

// The online source with a URL of the test's own, as the configuration
// center of the unit tests configures none.
class TestOnlineSource : public KOnlineDomainConfig {
 public:
  using KOnlineDomainConfig::KOnlineDomainConfig;
  bool init() override { return initWithUrls({"https://cfg.example.test/online"}); }
};

void setRequestParams(const std::string& value) {
  ASSERT_EQ(registrytest::setText(HKEY_CURRENT_USER, utf8ToWide(kManagerKey),
                                  WIDE("OnlineConfigRequestParams"), utf8ToWide(value)),
            ERROR_SUCCESS);
}

TEST(ChainView, TellsTheRequestParametersTheChainWasBuiltWithOnceTheyChanged) {
  testsupport::RegistrySandbox registry;
  setRequestParams("?v=1");
  KDomainConfigsMgr manager;
  auto* online = new TestOnlineSource(&manager);
  manager.linkSource(online, KDomainConfigsMgr::SourceRole::kShared);
  ASSERT_EQ(online->requestParams(),
            std::vector<std::string>{"https://cfg.example.test/online?v=1?v=1"});

  const ChainReport before = KDomainConfigsView::explain(manager, "account", "", false);
  ASSERT_EQ(before.sources.size(), 1u);
  EXPECT_EQ(before.sources[0].kind, SourceKind::kOnline);
  EXPECT_EQ(before.sources[0].builtRequestParams, "?v=1");
  EXPECT_EQ(before.sources[0].currentRequestParams, "?v=1");

  setRequestParams("?v=2");
  const ChainReport after = KDomainConfigsView::explain(manager, "account", "", false);
  EXPECT_EQ(after.sources[0].builtRequestParams, "?v=1") << "the file's name stays";
  EXPECT_EQ(after.sources[0].currentRequestParams, "?v=2");
  EXPECT_EQ(online->filePath(), cacheFilePathFor(online->requestParams()));
}

// A local explain tells what a local lookup answers: with no source but
// the account ones, nothing, though the whole chain holds the name.
TEST(ChainView, ALocalExplainWithoutLocalSourcesAsksNone) {
  KDomainConfigsMgr manager;
  manager.linkSource((new testsupport::FakeSource())
                         ->with(testsupport::service("account", "DEFAULT", "custom.test")),
                     KDomainConfigsMgr::SourceRole::kAccountCustom);
  ASSERT_EQ(manager.getLocalDomain("account", ""), DomainAddress());

  const ChainReport local = KDomainConfigsView::explain(manager, "account", "", true);
  EXPECT_EQ(local.answering, -1) << "a local explain answered from an account source";
  const ChainReport whole = KDomainConfigsView::explain(manager, "account", "", false);
  EXPECT_EQ(whole.answering, 0);
  EXPECT_EQ(whole.address.host, "custom.test");
}

}  // namespace
}  // namespace kdms
