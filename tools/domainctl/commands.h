// The commands of domainctl. Each takes its own arguments (without the
// command's name), writes to the given streams and returns the exit code:
// 0 done, 1 no answer or unreadable input, 2 wrong call.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace domainctl {

using Args = std::vector<std::string>;

int runCommand(const std::string& command, const Args& args, std::ostream& out,
               std::ostream& err);

// The whole usage text.
std::string usage();

}  // namespace domainctl
