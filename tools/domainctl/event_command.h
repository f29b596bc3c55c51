// domainctl event: signal a named event as the suite's writers do, or wait
// for one to check the wiring.
#pragma once

#include <iosfwd>

#include "tools/domainctl/commands.h"

namespace domainctl {

// Usage lines of the command.
extern const char kEventUsage[];

// `signal NAME` or `wait NAME [--timeout S]`. Exit codes: 0 signalled (or
// set), 1 not signalled within the time or the event cannot be opened,
// 2 wrong call.
int eventCommand(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace domainctl
