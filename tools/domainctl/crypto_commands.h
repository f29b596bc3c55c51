// The commands of domainctl for the people who produce configuration
// files: encrypt, decrypt, sign, digest and keygen. IN is a file, or
// standard input when absent; output goes to standard output unless
// "-o OUT". Exit codes as for the other commands: 0 done, 1 unreadable or
// damaged input or a wrong key (with a message), 2 wrong call.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/domainctl/commands.h"

namespace domainctl {

bool isCryptoCommand(const std::string& command);

int runCryptoCommand(const std::string& command, const Args& args, std::ostream& out,
                     std::ostream& err);

// The usage lines of these commands.
const char* cryptoUsage();

}  // namespace domainctl
