// The six exports of the configuration center. OPTIONHUB_UTF8_ONLY builds
// the older form that offers only "support", "value" and "boolValue".
#include "platform/config_center/config_center_abi.h"
#include "tools/optionhub/settings.h"

#ifdef _WIN32
#define OPTIONHUB_EXPORT extern "C" __declspec(dllexport)
#else
#define OPTIONHUB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Stops exceptions here so that none leaves an exported function; a failure reads as a switch that
// is off.
bool switchOn(const char* key) {
  try {
    return optionhub::processSettings().switchOn(key);
  } catch (...) {
    return false;
  }
}

// Null stands for an unknown setting, a null argument and an exception alike. The result points
// into the settings of the process, which do not change once loaded.
const optionhub::SettingValue* find(const char* section, const char* name) {
  try {
    return optionhub::processSettings().value(section, name);
  } catch (...) {
    return nullptr;
  }
}

const char* utf8Value(const char* section, const char* name) {
  const optionhub::SettingValue* found = find(section, name);
  // A setting written as JSON null has no text and gives null, while an empty string gives a
  // pointer to an empty text.
  return found && found->hasText ? found->utf8.c_str() : nullptr;
}

bool boolValueOf(const char* section, const char* name, bool* ok) {
  const optionhub::SettingValue* found = find(section, name);
  if (!found || !found->hasBool) return false;
  // Written only when a boolean was found. A caller must set its flag to false beforehand to tell
  // a stored false from no value.
  if (ok) *ok = true;
  return found->boolean;
}

}  // namespace

#ifndef OPTIONHUB_UTF8_ONLY
OPTIONHUB_EXPORT bool configSupport(const char* key) { return switchOn(key); }

OPTIONHUB_EXPORT const WCHAR* configValue(const char* section, const char* name) {
  const optionhub::SettingValue* found = find(section, name);
  // The text belongs to the settings, so the caller must not free it.
  return found && found->hasText ? found->wide.c_str() : nullptr;
}

OPTIONHUB_EXPORT bool configBoolValue(const char* section, const char* name, bool* ok) {
  return boolValueOf(section, name, ok);
}
#endif

OPTIONHUB_EXPORT bool support(const char* key) { return switchOn(key); }

OPTIONHUB_EXPORT const char* value(const char* section, const char* name) {
  return utf8Value(section, name);
}

OPTIONHUB_EXPORT bool boolValue(const char* section, const char* name, bool* ok) {
  return boolValueOf(section, name, ok);
}
