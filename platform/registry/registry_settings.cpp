#include "platform/registry/registry_settings.h"

namespace kdms {

// No registry store is wired in yet: every value reads as not set, which is
// what a machine without the suite's writers gives.
std::string readDomainMgrValue(const std::string& /*name*/, const std::string& /*userId*/) {
  return std::string();
}

}  // namespace kdms
