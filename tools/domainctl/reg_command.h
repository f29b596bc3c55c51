// domainctl reg: reads and writes the registry the library reads, for
// operators and for tests that play another process of the suite.
//
//   reg set HKCU|HKLM KEY NAME DATA [--type REG_SZ|REG_EXPAND_SZ|REG_DWORD] [--view 64|32]
//   reg get HKCU|HKLM KEY NAME [--view 64|32]
//   reg delete HKCU|HKLM KEY [NAME] [--view 64|32]
//   reg list HKCU|HKLM KEY [--view 64|32]
//
// HKCU is the hive of the user the command runs as. Without --view the
// default view is used (the 32-bit one for the machine's "Software").
#pragma once

#include <iosfwd>

#include "tools/domainctl/commands.h"

namespace domainctl {

// Exit codes as every command's: 0 done, 1 absent or not written, 2 wrong
// call.
int regCommand(const Args& args, std::ostream& out, std::ostream& err);

// The usage lines of reg.
const char* regUsage();

}  // namespace domainctl
