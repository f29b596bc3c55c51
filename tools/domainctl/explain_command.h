// domainctl explain [--local] NAME
//
// Builds the chain in this process from the same settings the library
// reads, and prints each source as built (its file, whether that file
// loads and why not, the events it listens to, how many services it
// holds), then which source answers NAME for "DEFAULT" and why each one
// before it passed.
#pragma once

#include <iosfwd>

#include "tools/domainctl/commands.h"

namespace domainctl {

// 0 answered, 1 no source answers, 2 wrong call.
int explainCommand(const Args& args, std::ostream& out, std::ostream& err);

extern const char kExplainUsage[];

}  // namespace domainctl
