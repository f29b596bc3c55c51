#include "tools/domainctl/document_notes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "core/list_split.h"
#include "platform/config_center/config_center.h"
#include "platform/text/text_convert.h"

namespace domainctl {
namespace {

const char kRefused[] = "; the library refuses the whole document";

// The shortest text that reads back as `value` (8443.7, not
// 8443.7000000000007).
std::string numberText(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

}  // namespace

std::string jsonKindOf(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "null";
    case Json::intValue:
      return "the number " + std::to_string(value.asLargestInt());
    case Json::uintValue:
      return "the number " + std::to_string(value.asLargestUInt());
    case Json::realValue:
      return "the number " + numberText(value.asDouble());
    case Json::stringValue:
      return "the text \"" + value.asString() + "\"";
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    case Json::arrayValue:
      return "an array";
    case Json::objectValue:
      return "an object";
  }
  return "a value";
}

namespace {

// What the parser's text conversion accepts.
bool isText(const Json::Value& value) { return !value.isArray() && !value.isObject(); }

const std::vector<std::string>& emptySchemeServices() {
  // Read once, on the first call; a later change of the setting is not seen by the running
  // process.
  static const std::vector<std::string> services = kdms::splitList(
      kdms::wideToUtf8(kdms::queryConfigValue("DomainCfgAllowEmptySchemeServices", "value")));
  return services;
}

class Walk {
 public:
  explicit Walk(std::vector<std::string>& notes) : notes_(notes) {}

  std::string run(const Json::Value& root) {
    const std::string defaultDomain = readDefaultDomain(root);
    const Json::Value& services = root["services"];
    std::map<std::string, std::string> seen;  // name -> where first
    for (Json::ArrayIndex i = 0; i < services.size(); ++i) {
      const Json::Value& element = services[i];
      where_ = "services[" + std::to_string(i) + "]";
      if (!element.isObject()) {
        note("is " + jsonKindOf(element) + ", not an object: skipped");
        continue;
      }
      const Json::Value& name = element["name"];
      if (!isText(name))
        return where_ + ": \"name\" is " + jsonKindOf(name) + "; write it as a text" + kRefused;
      const std::string text = name.asString();
      if (text.empty()) {
        note("has no name: skipped");
        continue;
      }
      if (!name.isString()) note("\"name\" is " + jsonKindOf(name) + ", read as the text \"" + text + "\"");
      where_ += " \"" + text + "\"";
      const auto first = seen.find(text);
      if (first != seen.end())
        note("repeats the name of " + first->second + ": this later entry replaces it");
      else
        seen[text] = where_;
      const std::string refusal = element["servings"].isArray()
                                      ? servings(element["servings"])
                                      : flatAddress(element, text, defaultDomain);
      if (!refusal.empty()) return refusal;
    }
    return std::string();
  }

 private:
  void note(const std::string& what) { notes_.push_back(where_ + ": " + what); }

  std::string readDefaultDomain(const Json::Value& root) {
    const Json::Value& applications = root["applications"];
    if (applications.isNull()) return std::string();
    where_ = "applications";
    if (!applications.isObject()) {
      note("is " + jsonKindOf(applications) + ", not an object: no default domain");
      return std::string();
    }
    const Json::Value& domain = applications["defaultDomain"];
    if (!isText(domain)) {
      note("\"defaultDomain\" is " + jsonKindOf(domain) + ": no default domain");
      return std::string();
    }
    return domain.asString();
  }

  std::string servings(const Json::Value& list) {
    if (list.empty()) note("has no serving: it answers for no zone group");
    std::set<std::string> groups;
    const std::string service = where_;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      const Json::Value& serving = list[i];
      where_ = service + " servings[" + std::to_string(i) + "]";
      if (!serving.isObject()) {
        note("is " + jsonKindOf(serving) + ", not an object: skipped");
        continue;
      }
      const Json::Value& zone = serving["zoneGroup"];
      if (!isText(zone))
        return where_ + ": \"zoneGroup\" is " + jsonKindOf(zone) + "; write it as a text" + kRefused;
      std::string group = zone.asString();
      if (group.empty()) group = "DEFAULT";
      if (!groups.insert(group).second)
        note("a second serving for " + group + ": it replaces the first");
      const std::string refusal = rootAddress(serving["addresses"]);
      if (!refusal.empty()) return refusal;
    }
    where_ = service;
    return std::string();
  }

  std::string rootAddress(const Json::Value& addresses) {
    if (!addresses.isObject()) {
      note("\"addresses\" is " + jsonKindOf(addresses) +
           ", not an object: an empty address, which answers nothing");
      return std::string();
    }
    const Json::Value& root = addresses["ROOT"];
    if (!root.isObject()) {
      note("no \"ROOT\" object in \"addresses\" (only ROOT is read): an empty address, which "
           "answers nothing");
      return std::string();
    }
    const Json::Value& host = root["host"];
    if (!isText(host)) return where_ + ": \"host\" is " + jsonKindOf(host) + "; write it as a text" + kRefused;
    if (host.asString().empty()) {
      note("ROOT has no host: an empty address, which answers nothing (scheme, port and path are "
           "not read)");
      return std::string();
    }
    for (const char* member : {"scheme", "path"}) {
      const Json::Value& value = root[member];
      if (!isText(value))
        return where_ + ": \"" + member + "\" is " + jsonKindOf(value) + "; write it as a text" + kRefused;
    }
    if (root["scheme"].asString().empty()) note("no scheme: the library puts in \"https\"");
    const Json::Value& port = root["port"];
    int64_t number = 0;
    if (port.isString() || port.isArray() || port.isObject())
      return where_ + ": \"port\" is " + jsonKindOf(port) + "; write it as a number" + kRefused;
    if (port.isBool()) {
      number = port.asBool() ? 1 : 0;
      note("\"port\" is " + jsonKindOf(port) + ", read as " + std::to_string(number));
    } else if (port.isNumeric()) {
      const double value = port.asDouble();
      if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return where_ + ": \"port\" is " + jsonKindOf(port) + ", beyond 32 bits; write a port from 1 "
               "to 65535" + kRefused;
      number = port.asInt();
      if (!port.isIntegral()) note("\"port\" is " + jsonKindOf(port) + ", cut to " + std::to_string(number));
    }
    notePort(number, port.isNumeric());
    return std::string();
  }

  // `written`: the document gives the port as a number.
  void notePort(int64_t port, bool written) {
    if (port == 0 && written) note("port 0 is no port: the address has none");
    if (port < 0) note("port " + std::to_string(port) + " is negative: no port");
    if (port > 65535)
      note("a bad port: " + std::to_string(port) + " is beyond 65535; the library keeps it, but no "
           "connection can use it");
  }

  std::string flatAddress(const Json::Value& service, const std::string& name,
                          const std::string& defaultDomain) {
    const Json::Value& servings = service["servings"];
    if (!servings.isNull())
      note("\"servings\" is " + jsonKindOf(servings) + ", not an array: read in the flat form");
    for (const char* member : {"host", "path", "scheme"}) {
      const Json::Value& value = service[member];
      if (!isText(value)) {
        note("\"" + std::string(member) + "\" is " + jsonKindOf(value) +
             ": the library empties this address, which then answers nothing");
        return std::string();
      }
    }
    if (service["host"].asString().empty()) {
      if (defaultDomain.empty())
        note("no host, and no applications.defaultDomain: an address without a host");
      else
        note("no host: applications.defaultDomain \"" + defaultDomain + "\" is used");
    }
    const Json::Value& port = service["port"];
    int64_t number = 0;
    if (port.isString()) {
      const std::string text = port.asString();
      number = kdms::parseIntOrZero(text);
      if (std::to_string(number) != text)
        note("\"port\" is " + jsonKindOf(port) + ", read as " +
             (number == 0 ? std::string("no port") : std::to_string(number)));
    } else if (port.isInt()) {
      number = port.asInt();
    } else if (!port.isNull()) {
      note("\"port\" is " + jsonKindOf(port) + ", not a whole number: no port");
    }
    notePort(number, port.isInt() || (port.isString() && port.asString() == "0"));
    if (service["scheme"].asString().empty()) {
      const std::vector<std::string>& allowed = emptySchemeServices();
      if (std::find(allowed.begin(), allowed.end(), name) != allowed.end())
        note("no scheme, kept empty (DomainCfgAllowEmptySchemeServices lists it)");
      else
        note("no scheme: the library puts in \"https\"");
    }
    return std::string();
  }

  std::vector<std::string>& notes_;
  std::string where_;
};

}  // namespace

std::string noteDocument(const Json::Value& root, std::vector<std::string>& notes) {
  // A conversion that the checks above did not foresee throws from the JSON library; it becomes an
  // ordinary refusal, so callers need no handler of their own.
  try {
    return Walk(notes).run(root);
  } catch (const Json::Exception& error) {
    return std::string("the document cannot be read: ") + error.what();
  }
}

}  // namespace domainctl
