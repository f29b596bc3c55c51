// KAccountRegionDomainConfig: the signed-in user's region document, second
// in the chain. URLs from "AccountRegionDomainCfgUrl"; the user's record
// "userRegionDomainParamsInfo".
#pragma once

#include <string>

#include "sources/account_domain_config.h"

namespace kdms {

class KAccountRegionDomainConfig : public KAccountDomainConfig {
 public:
  explicit KAccountRegionDomainConfig(KConfigChainOwner* owner)
      : KAccountDomainConfig(owner, "AccountRegionDomainCfgUrl", "userRegionDomainParamsInfo") {}
  std::string className() const override { return "KAccountRegionDomainConfig"; }
};

}  // namespace kdms
