// The names domainctl gives the library's sources, the ones its options
// use (check --source, publish): "online", "local", "account-custom", ...
#pragma once

#include <string>

namespace domainctl {

// The name of the source class `className` reports ("KOnlineDomainConfig"
// is "online"); the class name itself for one it does not know.
std::string sourceName(const std::string& className);

}  // namespace domainctl
