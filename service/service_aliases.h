// Former service names of the suite and the names the documents use now.
#pragma once

#include <map>
#include <string>

namespace kdms {

// The compiled-in alias table, filled on first use and read-only after.
const std::map<std::string, std::string>& serviceNameAliases();

}  // namespace kdms
