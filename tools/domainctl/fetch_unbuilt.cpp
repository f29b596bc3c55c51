#include <ostream>

#include "tools/domainctl/fetch_command.h"

namespace domainctl {

const char kFetchUsage[] =
    "  domainctl fetch online|account-custom|account-region | --every SECONDS\n"
    "                                  download a source's document (not built in the\n"
    "                                  Windows program)\n";

int fetchCommand(const Args&, std::ostream&, std::ostream& err) {
  err << "domainctl: fetch is not built in this program (it has no HTTPS client on Windows); "
         "run domainctl fetch on Linux, or let the suite's own writer download the documents\n";
  return 2;
}

}  // namespace domainctl
