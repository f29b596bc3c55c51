// Where a packaged process keeps its application data.
#pragma once

#include "platform/text/wide_string.h"

namespace pkghost {

// The package family name of the process (GetCurrentPackageFamilyName of
// the system's kernel32), empty when it is not packaged.
WString packageFamilyName();

// The package's own application-data folder for `family`, empty for an
// empty family or when the folder cannot be told:
// - Windows: "%LOCALAPPDATA%\Packages\<family>\LocalCache\Roaming", where
//   the system keeps a packaged app's redirected application data;
// - Flatpak ("<id>_flatpak"): "$HOME/.var/app/<id>/config", the
//   sandbox's configuration folder;
// - Snap ("<name>_snap"): "$SNAP_USER_DATA/.config".
WString packageAppDataFolder(const WString& family);

}  // namespace pkghost
