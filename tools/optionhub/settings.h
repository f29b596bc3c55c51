// The configuration center's switches and values, as read from its JSON
// settings file:
//   {"switches": {"Key": true, ...},
//    "values": {"Section": {"name": <string, number or bool>, ...}, ...}}
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/text/wide_string.h"

namespace optionhub {

// One configured value in every form the exports hand out. The texts are
// kept here so that pointers to them stay valid as long as the settings.
struct SettingValue {
  bool hasText = false;
  std::string utf8;
  WString wide;
  bool hasBool = false;
  bool boolean = false;
};

class Settings {
 public:
  // Nothing is set when the document does not parse (as Json::Reader with
  // its defaults reads it) or is not an object. Never throws.
  static Settings fromDocument(const std::string& document);

  // Only a JSON true turns a switch on. Null arguments find nothing.
  bool switchOn(const char* key) const;
  const SettingValue* value(const char* section, const char* name) const;

 private:
  using Section = std::map<std::string, SettingValue, std::less<>>;
  std::map<std::string, bool, std::less<>> switches_;
  std::map<std::string, Section, std::less<>> sections_;
};

// The settings of "optionhub.json" beside this library, read on first use
// for the whole process. A missing or broken file sets nothing.
const Settings& processSettings();

}  // namespace optionhub
