// The export of the suite's packaged-app library "pkghost.dll", as this
// library calls it.
#pragma once

#include "platform/win32/win32.h"

extern "C" {

// "appDataPath": with 0, the application-data folder of the packaged
// process (UTF-16, no trailing "\"); null or empty when the process is not
// packaged or the folder is unknown. The text stays valid for the life of
// the process. Other arguments are reserved and answer null.
typedef const WCHAR* (*AppDataPathExport)(int kind);

}  // extern "C"
