// domainctl watch [--local] [--count N] [--for SECONDS] NAME...
//
// A running host of the library: prints "NAME URL" for each name now, then
// the same line for a name each time its answer changes ("NAME (none)"
// when there is no answer), until interrupted, until N changes have been
// printed, or until SECONDS have passed. It only asks the library, so a
// change it shows came from another process's files and events.
#pragma once

#include <iosfwd>

#include "tools/domainctl/commands.h"

namespace domainctl {

// 0 when it ends, 2 wrong call.
int watchCommand(const Args& args, std::ostream& out, std::ostream& err);

extern const char kWatchUsage[];

}  // namespace domainctl
