// Read side of the settings other processes of the suite leave in the
// registry: the manager's values below
// "Software\Veltrano\Dazidu\6.0\Common\DomainMgr" of the current user, and
// installation values of the logged-on user or the machine. Nothing here
// writes, keeps state or reports an error: every failure is the empty
// text, which callers take as "not set". Safe on any thread.
#pragma once

#include <string>

#include "platform/text/wide_string.h"
#include "platform/win32/win32.h"

namespace kdms {

// The REG_SZ or REG_EXPAND_SZ value `name` (UTF-8) below the manager's key
// of HKEY_CURRENT_USER, as stored (references to environment variables are
// not expanded), in UTF-8. A "/" or "\" in `name` splits it at the last
// one into a subkey part and the value name. A `userId` that
// selectsUserSubkey puts the whole `userId` text, as given, as a subkey
// between the manager's key and the subkey part.
std::string readDomainMgrValue(const std::string& name, const std::string& userId);

// True when `userId` starts (after blanks) with a decimal number that is
// neither 0 nor out of the unsigned 64-bit range; a sign is no digit.
bool selectsUserSubkey(const std::string& userId);

// The REG_SZ or REG_EXPAND_SZ value `valueName` below `subkey`, read from
// the user hive `userRoot` (the logged-on user's hive; null skips it) and,
// when that gives nothing, from HKEY_LOCAL_MACHINE. Each hive is read in
// its 64-bit view first, then in the default view. A text of more than 259
// units counts as not set.
WString readUserOrMachineText(HKEY userRoot, const WString& subkey, const WString& valueName);

}  // namespace kdms
