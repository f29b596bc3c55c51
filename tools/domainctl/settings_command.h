// domainctl settings set|unset|switch|path ...
//
// Edits the configuration center's settings, optionhub.json of the program
// folder (through its link, where the folder holds one, as an installed
// folder does): one value or switch at a time, the rest of the file kept.
// The file is replaced whole, so a program starting meanwhile reads the old
// or the new settings, never half of them; running programs keep the
// settings they read when they started.
#pragma once

#include <iosfwd>

#include "tools/domainctl/commands.h"

namespace domainctl {

// 0 done, 1 the file cannot be read, parsed or written, 2 wrong call.
int settingsCommand(const Args& args, std::ostream& out, std::ostream& err);

extern const char kSettingsUsage[];

}  // namespace domainctl
