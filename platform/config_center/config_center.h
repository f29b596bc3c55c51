// Client of the suite's configuration center: the library "optionhub.dll"
// in the suite's program folder, loaded once per process and never
// released. Every export is looked up once. Safe from any thread.
#pragma once

#include "platform/text/wide_string.h"

namespace kdms {

// The switch `key`; true when the configuration center or both of its
// switch exports are missing.
bool queryConfigSupport(const char* key);

// The value `name` of `section`; empty when not set or when the center is
// missing (then false goes into *ok, if given). With the UTF-8 fallback
// export, invalid UTF-8 reads as empty.
WString queryConfigValue(const char* section, const char* name, bool* ok = nullptr);

// The bool value `name` of `section`; true with *ok untouched when the
// center or both of its bool exports are missing.
bool queryConfigBoolValue(const char* section, const char* name, bool* ok);

}  // namespace kdms
