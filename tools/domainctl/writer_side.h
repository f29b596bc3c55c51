// What the suite's writers do, for the commands that play them: values
// below the manager's registry key, written where the library reads them,
// and the named events they signal.
#pragma once

#include <iosfwd>
#include <string>

namespace domainctl {

// Stores the REG_SZ `value` under the manager's key of the current user,
// at the place readDomainMgrValue(name, userId) reads it (a "/" or "\" in
// `name` splits off a subkey; a user id whose leading number is not 0
// selects that user's subkey). False, with a message, on failure.
bool writeDomainMgrValue(const std::string& name, const std::string& userId,
                         const std::string& value, std::ostream& err);
// Removes it; a value that is not there is no failure.
bool deleteDomainMgrValue(const std::string& name, const std::string& userId, std::ostream& err);

// Sets the manual-reset event `name`, as the suite's writers announce a
// change. False, with a message, on failure.
bool signalEvent(const std::string& name, std::ostream& err);

}  // namespace domainctl
