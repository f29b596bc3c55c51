// Where the suite's program folder lies, and the file version of a
// program. Safe from any thread; nothing is cached.
#pragma once

#include "platform/text/wide_string.h"

namespace kdms {

// The suite's program folder, without a trailing "\"; empty when not found.
// In order: the host executable's own folder when "brq.dll" lies beside
// it; the folder of the registry value "InstallRoot", else "LocationRoot",
// followed by "\dazidu6" (the logged-on user's value first, then the
// machine's; a value naming a missing folder does not count); for a host
// named exactly "brqlaunch.exe", the existing folder
// "<its folder>\<its file version>\dazidu6".
WString findInstallRoot();

// The file version of the file at `path` as "a.b.c.d" (four decimal
// numbers), read through version.dll of the system folder; empty on any
// failure.
WString fileVersionText(const WString& path);

}  // namespace kdms
