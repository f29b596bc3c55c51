// domainctl publish online|account-custom|account-region FILE [--key KEYFILE]
//
// Plays the process that downloads a document: computes the cache file
// the library reads for that source with this machine's settings (the
// configuration center of the program folder, the registry, the signed-in
// user), encrypts FILE with the deployment key (the program folder's
// domaincfg.key unless --key) and publishes it through publishCacheFile
// (cache_publish.h): in turn with the file's other writers, a temporary
// file beside it renamed into place, its digest under "CfgSign", the
// source's event. Prints the cache file's path.
//
// domainctl repair online|account-custom|account-region
//
// Puts right what a killed writer left of that cache file
// (repairCacheFile) and signals the source's event.
#pragma once

#include <iosfwd>

#include "tools/domainctl/commands.h"

namespace domainctl {

// 0 published, 1 not (with a message), 2 wrong call.
int publishCommand(const Args& args, std::ostream& out, std::ostream& err);
// 0 the file and its digest agree (or there is no file), 1 not (with a
// message), 2 wrong call.
int repairCommand(const Args& args, std::ostream& out, std::ostream& err);

extern const char kPublishUsage[];
extern const char kRepairUsage[];

}  // namespace domainctl
