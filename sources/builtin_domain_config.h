// KBuiltInDomainConfig: the last source of the chain, answering from a
// document compiled into the library. The configuration center's
// "DomainCfgLocal"/"resKey" value chooses the document; without one that
// matches, init fails and the chain ends without a built-in fallback.
#pragma once

#include "core/domain_config_base.h"

namespace kdms {

class KBuiltInDomainConfig : public KDomainConfigBase {
 public:
  using KDomainConfigBase::KDomainConfigBase;

  bool init() override;
  std::string className() const override { return "KBuiltInDomainConfig"; }
  // The compiled-in document leaves some schemes empty on purpose.
  bool keepEmptyScheme() const override { return true; }
  bool verifySignature() const override { return false; }
};

}  // namespace kdms
