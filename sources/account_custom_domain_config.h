// KAccountCustomDomainConfig: the signed-in user's custom document, first
// in the chain, so it overrides every other source. URLs from
// "AccountCustomDomainCfgUrl"; the user's record "userCustomDomainParamsInfo".
#pragma once

#include <string>

#include "sources/account_domain_config.h"

namespace kdms {

class KAccountCustomDomainConfig : public KAccountDomainConfig {
 public:
  explicit KAccountCustomDomainConfig(KConfigChainOwner* owner)
      : KAccountDomainConfig(owner, "AccountCustomDomainCfgUrl", "userCustomDomainParamsInfo") {}
  std::string className() const override { return "KAccountCustomDomainConfig"; }
};

}  // namespace kdms
