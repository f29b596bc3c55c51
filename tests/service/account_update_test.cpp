// The manager's account update reaches the two account sources it recorded,
// custom first, and the local lookups never see what they hold.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/text_convert.h"
#include "service/domain_configs_mgr.h"
#include "sources/account_custom_domain_config.h"
#include "sources/account_region_domain_config.h"
#include "tests/platform/registry_values.h"
#include "tests/support/fake_source.h"
#include "tests/support/registry_sandbox.h"

namespace kdms {
namespace {

const char kManagerKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";

template <typename Source>
class WithUrls : public Source {
 public:
  explicit WithUrls(KConfigChainOwner* owner) : Source(owner) {}
  bool init() override { return this->initWithUrls({"https://" + this->className() + ".test"}); }
};

void setText(const std::string& key, const std::string& name, const std::string& text) {
  ASSERT_EQ(registrytest::setText(HKEY_CURRENT_USER, utf8ToWide(key), utf8ToWide(name),
                                  utf8ToWide(text)),
            ERROR_SUCCESS);
}

TEST(ManagerAccountUpdate, ReachesBothAccountSourcesItRecorded) {
  testsupport::RegistrySandbox registry;
  KDomainConfigsMgr manager;
  auto* custom = new WithUrls<KAccountCustomDomainConfig>(&manager);
  auto* region = new WithUrls<KAccountRegionDomainConfig>(&manager);
  manager.linkSource(custom);
  manager.linkSource(region);
  manager.linkSource(
      (new testsupport::FakeSource())->with(testsupport::service("docs", "DEFAULT", "shared.test")),
      KDomainConfigsMgr::SourceRole::kShared);
  EXPECT_TRUE(custom->userId().empty());

  setText(kManagerKey, "UsingUserId", "1001");
  setText(std::string(kManagerKey) + "\\1001", "userCustomDomainParamsInfo",
          R"({"user_id": "1001", "coa_id": "7"})");
  setText(std::string(kManagerKey) + "\\1001", "userRegionDomainParamsInfo",
          R"({"user_id": "1001", "company_id": "9"})");
  manager.updateAccount();
  EXPECT_EQ(custom->userId(), "1001");
  EXPECT_EQ(custom->requestParams(),
            std::vector<std::string>{"https://KAccountCustomDomainConfig.test?coaid=7"});
  EXPECT_EQ(region->requestParams(),
            std::vector<std::string>{"https://KAccountRegionDomainConfig.test?companyid=9"});

  // What only an account source holds stays out of the local lookups.
  manager.refresh(custom->filePath(), R"({"services": [{"name": "docs", "servings": [)"
                                      R"({"zoneGroup": "DEFAULT", "addresses": {"ROOT": )"
                                      R"({"host": "custom.test"}}}]}]})");
  EXPECT_EQ(manager.getDomain("docs", "").host, "custom.test");
  EXPECT_EQ(manager.getLocalDomain("docs", "").host, "shared.test");
}

}  // namespace
}  // namespace kdms
