// domainctl account sign-in USER_ID [--coa ID] [--company ID]
// domainctl account sign-out
//
// Plays the process that signs a user in or out: writes "UsingUserId" and,
// on sign-in, the user's parameter records of both account sources
// ("userCustomDomainParamsInfo", "userRegionDomainParamsInfo", in the
// user's subkey; an id not given is left out of the record), then signals
// "_#_NUV_ACCOUNT_DOMAIN_CONFIG_#_". Sign-out removes "UsingUserId" and
// leaves the records.
#pragma once

#include <iosfwd>

#include "tools/domainctl/commands.h"

namespace domainctl {

// 0 done, 1 not written (with a message), 2 wrong call.
int accountCommand(const Args& args, std::ostream& out, std::ostream& err);

extern const char kAccountUsage[];

}  // namespace domainctl
