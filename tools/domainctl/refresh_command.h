// domainctl refresh PATH [--content FILE]
//
// Asks the library of this process, through its export, to make the
// source that reads PATH re-read it (or adopt FILE's document), and says
// which source that is and whether its file loads. It acts in this process
// alone: running programs re-read a cache file when its writer signals,
// not on this command, so it is for a batch, before its lookups.
#pragma once

#include <iosfwd>

#include "tools/domainctl/commands.h"

namespace domainctl {

// 0 re-read (or adopted), 1 no source reads PATH, the file or document
// does not load, or FILE cannot be read; 2 wrong call.
int refreshCommand(const Args& args, std::ostream& out, std::ostream& err);

extern const char kRefreshUsage[];

}  // namespace domainctl
