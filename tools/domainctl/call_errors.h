#pragma once

#include <ostream>
#include <string>

namespace domainctl {

// Writes "domainctl: WHY" and the usage lines of the command called
// wrongly to `err`; returns 2, every command's exit code for a wrong call.
int wrongCall(std::ostream& err, const std::string& why, const char* commandUsage);

// Writes "domainctl: WHY" to `err`; returns 1, the exit code of a command
// that could not do what it was asked.
int failure(std::ostream& err, const std::string& why);

// Writes "usage:" and a command's usage lines to `out`; returns 0, the
// exit code of a call for help.
int showUsage(std::ostream& out, const char* commandUsage);

}  // namespace domainctl
