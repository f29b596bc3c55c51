#include "tools/domainctl/source_names.h"

namespace domainctl {

std::string sourceName(const std::string& className) {
  static const struct {
    const char* className;
    const char* name;
  } kNames[] = {
      {"KAccountCustomDomainConfig", "account-custom"},
      {"KAccountRegionDomainConfig", "account-region"},
      {"KGlobalDomainConfig", "global account URL"},
      {"KOnlineDomainConfig", "online"},
      {"KLocalDomainConfig", "local"},
      {"KBuiltInDomainConfig", "built-in"},
  };
  for (const auto& entry : kNames)
    if (className == entry.className) return entry.name;
  return className;
}

}  // namespace domainctl
