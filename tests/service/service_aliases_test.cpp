// Former service names, through a manager over the compiled-in document:
// each answers as the service the document lists it under now.
#include <gtest/gtest.h>

#include "service/domain_configs_mgr.h"
#include "service/service_aliases.h"
#include "sources/builtin_domain_config.h"

namespace kdms {
namespace {

// The unit tests' configuration center turns the fallback on and names
// the built-in document.
TEST(ServiceAliases, EveryFormerNameAnswersAsTheServiceTheBuiltInDocumentListsNow) {
  KDomainConfigsMgr manager;
  manager.linkSource(new KBuiltInDomainConfig(&manager), KDomainConfigsMgr::SourceRole::kShared);
  ASSERT_FALSE(serviceNameAliases().empty());
  for (const auto& alias : serviceNameAliases()) {
    const DomainAddress current = manager.getDomain(alias.second, "");
    EXPECT_FALSE(current.host.empty())
        << "\"" << alias.first << "\" names \"" << alias.second
        << "\", which the built-in document does not list";
    EXPECT_EQ(manager.getDomain(alias.first, ""), current) << alias.first;
    EXPECT_EQ(manager.getLocalDomain(alias.first, ""), current) << alias.first << " (local)";
  }
}

}  // namespace
}  // namespace kdms
