// The signed-in user's folders, found the same way from every process of
// the suite, also from one running under another account. Safe from any
// thread.
#pragma once

#include "platform/text/wide_string.h"

namespace kdms {

// The user's application-data folder without a trailing "\", or empty:
// the packaged-app data folder in a packaged process, else the shell
// folder CSIDL_APPDATA of the signed-in user. Kept once found; an empty
// answer is looked for again at the next call.
WString appDataFolder();

// appDataFolder() followed by "\Veltrano", or empty when that is empty:
// the folder below which the suite's processes keep their caches.
WString suiteAppDataFolder();

// Whether the process runs as a packaged app (GetCurrentPackageFamilyName
// of "kernel32" answers that a name exists); decided once per process.
bool isPackagedProcess();

// The shell folder `csidl` of the signed-in user, looked up while acting
// as that user (LoggedOnUserImpersonation). When the configuration center
// says so ("GetWinSpecialFoldersFromReg" / "support"), read from the
// user's "User Shell Folders" key with its variables expanded (only
// CSIDL_APPDATA has a place there); otherwise asked of the shell. Empty
// on failure.
WString specialFolderPath(int csidl);

}  // namespace kdms
