/*
 * Turns the JSON document into maps of finished values and answers lookups from them. fromDocument
 * makes both text forms and the boolean in advance, so a lookup converts nothing and returns a
 * pointer into the maps. Such a pointer lasts as long as its Settings object, which for
 * processSettings is until the process shuts down.
 */
#include "tools/optionhub/settings.h"

#include <json/reader.h>
#include <json/value.h>

#include <string_view>

#include "platform/text/text_convert.h"
#include "tools/optionhub/settings_file.h"

namespace optionhub {
namespace {

SettingValue settingFrom(const Json::Value& json) {
  SettingValue setting;
  // Null also converts to a boolean, so without this return it would count as a configured false.
  if (json.isNull()) return setting;  // written but not set
  if (json.isString() || json.isBool() || json.isNumeric()) {
    setting.hasText = true;
    setting.utf8 = json.asString();
    setting.wide = kdms::utf8ToWide(setting.utf8);
  }
  // Numbers convert too: 2 is true and 0 is false. The string "true" has text but no boolean.
  if (json.isConvertibleTo(Json::booleanValue)) {
    setting.hasBool = true;
    setting.boolean = json.asBool();
  }
  return setting;
}

}  // namespace

Settings Settings::fromDocument(const std::string& document) {
  Settings settings;
  try {
    Json::Reader reader;
    Json::Value root;
    // The object test must come before root["switches"], which fails on an array or a plain value.
    if (!reader.parse(document, root, false) || !root.isObject()) return Settings();
    const Json::Value& switches = root["switches"];
    if (switches.isObject()) {
      for (auto it = switches.begin(); it != switches.end(); ++it)
        settings.switches_[it.name()] = it->isBool() && it->asBool();
    }
    const Json::Value& values = root["values"];
    if (values.isObject()) {
      for (auto section = values.begin(); section != values.end(); ++section) {
        if (!section->isObject()) continue;
        Section& names = settings.sections_[section.name()];
        for (auto it = section->begin(); it != section->end(); ++it)
          names[it.name()] = settingFrom(*it);
      }
    }
  } catch (...) {
    // Drops what was collected so far, so a failure midway sets nothing instead of half.
    return Settings();
  }
  return settings;
}

bool Settings::switchOn(const char* key) const {
  if (!key) return false;
  auto found = switches_.find(std::string_view(key));
  return found != switches_.end() && found->second;
}

const SettingValue* Settings::value(const char* section, const char* name) const {
  if (!section || !name) return nullptr;
  auto names = sections_.find(std::string_view(section));
  if (names == sections_.end()) return nullptr;
  auto found = names->second.find(std::string_view(name));
  return found == names->second.end() ? nullptr : &found->second;
}

const Settings& processSettings() {
  // Initialized once, even with several threads calling. Later edits of the file are not seen
  // until the process restarts.
  static const Settings settings = Settings::fromDocument(readSettingsFile());
  return settings;
}

}  // namespace optionhub
