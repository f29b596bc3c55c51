// domainctl publish online|account-custom|account-region FILE [--key KEYFILE]
//
// Plays the process that downloads a document: computes the cache file
// the library reads for that source with this machine's settings (the
// configuration center of the program folder, the registry, the signed-in
// user), encrypts FILE with the deployment key (the program folder's
// domaincfg.key unless --key), writes it atomically (a temporary file
// beside it, then a rename), stores its digest under "CfgSign" and signals
// the source's event. Prints the cache file's path.
#pragma once

#include <iosfwd>

#include "tools/domainctl/commands.h"

namespace domainctl {

// 0 published, 1 not (with a message), 2 wrong call.
int publishCommand(const Args& args, std::ostream& out, std::ostream& err);

extern const char kPublishUsage[];

}  // namespace domainctl
