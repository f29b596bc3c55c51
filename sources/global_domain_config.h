// KGlobalDomainConfig: one configured URL ("DomainMgrGlobalAccountDomainUrl")
// fixes the address of "account" above the downloaded, local and built-in
// documents. Its document holds that one service; it has no file and no
// event.
#pragma once

#include "core/domain_config_base.h"

namespace kdms {

class KGlobalDomainConfig : public KDomainConfigBase {
 public:
  using KDomainConfigBase::KDomainConfigBase;

  bool init() override;
  std::string className() const override { return "KGlobalDomainConfig"; }
};

}  // namespace kdms
