/*
 * Loads the configuration center library on the first query and forwards queries to the exports it
 * found. The query functions share one ConfigCenter, filled once and only read afterwards, so they
 * take no lock of their own. A missing root, library or export leaves null pointers; the queries
 * test for these and fall back to a default instead of failing.
 */
#include "platform/config_center/config_center.h"

#include "platform/config_center/config_center_abi.h"
#include "platform/paths/install_paths.h"
#include "platform/text/text_convert.h"

namespace kdms {
namespace {

// The center's exports, null when missing; found once and kept, as the
// library itself is never released.
struct ConfigCenter {
  ConfigSupportExport support = nullptr;
  ConfigValueExport value = nullptr;
  ConfigValueUtf8Export valueUtf8 = nullptr;
  ConfigBoolValueExport boolValue = nullptr;
};

template <typename Export>
Export findExport(HMODULE module, const char* name) {
  // Through void(*)() so that the cast between function types stays quiet.
  return reinterpret_cast<Export>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The second name is tried only when the first is missing: a library exporting just "support"
// still fills the switch pointer.
template <typename Export>
Export findExport(HMODULE module, const char* first, const char* second) {
  Export found = findExport<Export>(module, first);
  return found ? found : findExport<Export>(module, second);
}

ConfigCenter loadConfigCenter() {
  ConfigCenter center;
  const WString root = findInstallRoot();
  if (root.empty()) return center;
  const WString path = root + WIDE("/optionhub") + WIDE(".dll");
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return center;
  center.support = findExport<ConfigSupportExport>(module, "configSupport", "support");
  center.value = findExport<ConfigValueExport>(module, "configValue");
  // Looked up only without the UTF-16 export, so at most one of the two value pointers is set.
  if (!center.value) center.valueUtf8 = findExport<ConfigValueUtf8Export>(module, "value");
  center.boolValue = findExport<ConfigBoolValueExport>(module, "configBoolValue", "boolValue");
  return center;
}

const ConfigCenter& configCenter() {
  // Initialized once even when threads race to it. A failed load is kept too: a library installed
  // later is not seen by this process.
  static const ConfigCenter center = loadConfigCenter();
  return center;
}

}  // namespace

bool queryConfigSupport(const char* key) {
  const ConfigCenter& center = configCenter();
  return center.support ? center.support(key) : true;
}

WString queryConfigValue(const char* section, const char* name, bool* ok) {
  const ConfigCenter& center = configCenter();
  if (center.value) {
    // This path leaves *ok unwritten; a null text and an empty one both come back as an empty
    // string.
    const WCHAR* text = center.value(section, name);
    return text ? WString(text) : WString();
  }
  if (center.valueUtf8) {
    const char* text = center.valueUtf8(section, name);
    // Invalid UTF-8 reads as unset rather than as replacement characters.
    if (text) return utf8ToWideStrict(text);
    if (ok) *ok = false;
    return WString();
  }
  if (ok) *ok = false;
  return WString();
}

bool queryConfigBoolValue(const char* section, const char* name, bool* ok) {
  const ConfigCenter& center = configCenter();
  return center.boolValue ? center.boolValue(section, name, ok) : true;
}

}  // namespace kdms
