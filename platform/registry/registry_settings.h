// Read side of the settings other processes of the suite leave in the
// registry below "Software\Veltrano\Dazidu\6.0\Common\DomainMgr".
#pragma once

#include <string>

namespace kdms {

// The REG_SZ or REG_EXPAND_SZ value `name` (an optional subkey part before
// its last "/" or "\"), in the subkey of `userId` when that is a non-zero
// number; empty when unset or on any failure.
std::string readDomainMgrValue(const std::string& name, const std::string& userId);

}  // namespace kdms
