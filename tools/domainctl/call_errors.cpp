#include "tools/domainctl/call_errors.h"

namespace domainctl {

int wrongCall(std::ostream& err, const std::string& why, const char* commandUsage) {
  err << "domainctl: " << why << "\nusage:\n" << commandUsage;
  return 2;
}

int failure(std::ostream& err, const std::string& why) {
  err << "domainctl: " << why << '\n';
  return 1;
}

int showUsage(std::ostream& out, const char* commandUsage) {
  out << "usage:\n" << commandUsage;
  return 0;
}

}  // namespace domainctl
