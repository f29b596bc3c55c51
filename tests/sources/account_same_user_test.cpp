// The same signed-in user while its parameter record changes: an id the
// source knows is kept whatever the record says later, and only an id it
// lacked is taken (which moves the source to another cache file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/text_convert.h"
#include "sources/account_region_domain_config.h"
#include "tests/platform/registry_values.h"
#include "tests/support/registry_sandbox.h"

namespace kdms {
namespace {

using registrytest::setManagerText;

class SameUserSource : public KAccountRegionDomainConfig {
 public:
  SameUserSource() : KAccountRegionDomainConfig(nullptr) {}
  bool init() override { return initWithUrls({"https://r.test/a"}); }
};

TEST(AccountSameUser, KeepsTheIdsItKnowsAndTakesOnlyMissingOnes) {
  testsupport::RegistrySandbox registry;
  setManagerText("", "UsingUserId", "1001");
  SameUserSource source;
  ASSERT_TRUE(source.init());
  const struct {
    const char* row;
    std::string record;
    std::string query;  // appended to the URL; empty: no parameters
  } steps[] = {
      {"the first company id", R"({"user_id": "1001", "company_id": "9"})", "?companyid=9"},
      {"a first coa id, another company id", R"({"user_id": "1001", "coa_id": "7", "company_id": "8"})",
       "?coaid=7&companyid=9"},
      {"another coa id", R"({"user_id": "1001", "coa_id": "6", "company_id": "9"})",
       "?coaid=7&companyid=9"},
      {"both ids other", R"({"user_id": "1001", "coa_id": "5", "company_id": "4"})",
       "?coaid=7&companyid=9"},
      {"no ids any more", R"({"user_id": "1001"})", "?coaid=7&companyid=9"},
  };
  for (const auto& step : steps) {
    setManagerText("1001", "userRegionDomainParamsInfo", step.record);
    source.updateAccountConfig();
    EXPECT_EQ(source.requestParams(), std::vector<std::string>{"https://r.test/a" + step.query})
        << step.row;
  }
}

}  // namespace
}  // namespace kdms
