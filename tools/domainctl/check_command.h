// domainctl check: what a source of the library would make of a document
// before it is published, and whether it would adopt it.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/domainctl/commands.h"
#include "tools/domainctl/document_check.h"

namespace domainctl {

extern const char kCheckUsage[];

// check FILE [--source local|online|account-custom|account-region]: 0 the
// source would adopt it, 1 it would refuse it (the reason on `err`), 2 a
// wrong call.
int checkCommand(const Args& args, std::ostream& out, std::ostream& err);

// Prints what `report` says of FILE (`shown`): the steps, the services and
// zone groups, the notes. Returns 0 when adopted, else 1 after the reason
// on `err`.
int printReport(const std::string& shown, const DocumentReport& report, std::ostream& out,
                std::ostream& err);

}  // namespace domainctl
