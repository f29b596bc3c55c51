// The exports of the suite's configuration center library, as this library
// calls them. Texts passed in are UTF-8.
#pragma once

#include "platform/win32/win32.h"

extern "C" {

// "configSupport", "support": whether a switch is on.
typedef bool (*ConfigSupportExport)(const char* key);
// "configValue": the value as UTF-16, null or empty when not set. The text
// stays valid for the life of the process.
typedef const WCHAR* (*ConfigValueExport)(const char* section, const char* name);
// "value": the value as UTF-8, null when not set; valid for the process.
typedef const char* (*ConfigValueUtf8Export)(const char* section, const char* name);
// "configBoolValue", "boolValue": the value as a bool; sets *ok to true
// when the value is present and leaves it alone otherwise.
typedef bool (*ConfigBoolValueExport)(const char* section, const char* name, bool* ok);

}  // extern "C"
