#include "core/config_parser.h"
#include "core/config_tree.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <vector>

#include "core/list_split.h"
#include "platform/config_center/config_center.h"
#include "platform/text/text_convert.h"

namespace kdms {
namespace {

// Text and integer conversions are JsonCpp's own (asString, asInt): an array
// or object, and for asInt also a string or an out-of-range number, throws
// Json::LogicError. Where that error is absorbed and where it rejects the
// document is decided by the callers below.

// Read once per process; a later change in the configuration center is not
// seen.
const std::vector<std::string>& emptySchemeServices() {
  static const std::vector<std::string> services =
      splitList(wideToUtf8(queryConfigValue("DomainCfgAllowEmptySchemeServices", "value")));
  return services;
}

bool isEmptySchemeAllowed(const std::string& name) {
  const std::vector<std::string>& services = emptySchemeServices();
  return std::find(services.begin(), services.end(), name) != services.end();
}

// Json::Reader throws (instead of failing) when nesting exceeds its stack
// limit; either way the text is not a document.
bool readDocument(const std::string& text, Json::Value& root) {
  try {
    Json::Reader reader;
    return reader.parse(text.data(), text.data() + text.size(), root, true);
  } catch (...) {
    return false;
  }
}

std::string readDefaultDomain(const Json::Value& root) {
  const Json::Value& applications = root["applications"];
  if (!applications.isObject()) return std::string();
  try {
    return applications["defaultDomain"].asString();
  } catch (const Json::LogicError&) {
    return std::string();
  }
}

// Throws Json::LogicError on a conversion error; the caller rejects the
// document.
DomainAddress parseRootAddress(const Json::Value& addresses, bool keepEmptyScheme) {
  DomainAddress address;
  if (!addresses.isObject()) return address;
  const Json::Value& root = addresses["ROOT"];
  if (!root.isObject()) return address;

  std::string host = root["host"].asString();
  // Without a host there is no address: the other members are not looked at.
  if (host.empty()) return address;
  address.host = std::move(host);
  address.scheme = root["scheme"].asString();
  address.port = root["port"].asInt();
  address.path = root["path"].asString();
  if (address.scheme.empty() && !keepEmptyScheme) address.scheme = "https";
  return address;
}

// Flat-form ports are lenient: anything unreadable is no port.
int32_t flatPort(const Json::Value& port) {
  if (port.isString()) return parseIntOrZero(port.asString());
  if (port.isInt()) return port.asInt();  // integral and within int32
  return 0;
}

// A conversion error empties the address but keeps the service.
DomainAddress parseFlatAddress(const Json::Value& service, const std::string& name,
                               const std::string& defaultDomain, bool keepEmptyScheme) {
  try {
    DomainAddress address;
    address.host = service["host"].asString();
    address.path = service["path"].asString();
    if (address.host.empty()) address.host = defaultDomain;
    address.port = flatPort(service["port"]);
    address.scheme = service["scheme"].asString();
    if (address.scheme.empty() && !keepEmptyScheme && !isEmptySchemeAllowed(name))
      address.scheme = "https";
    return address;
  } catch (const Json::LogicError&) {
    return DomainAddress();
  }
}

// Gives the empty service when the element has no name. Throws
// Json::LogicError on a conversion error that rejects the document.
DomainService parseService(const Json::Value& element, const std::string& defaultDomain,
                           bool keepEmptyScheme) {
  DomainService service;
  std::string name = element["name"].asString();
  if (name.empty()) return service;

  const Json::Value& servings = element["servings"];
  if (servings.isArray()) {
    const ServingsFill fill(service.servings, servings.size());
    for (const Json::Value& serving : servings) {
      if (!serving.isObject()) continue;
      std::string zoneGroup = serving["zoneGroup"].asString();
      if (zoneGroup.empty()) zoneGroup = kDefaultZoneGroup;
      service.servings.insert_or_assign(std::move(zoneGroup),
                                        parseRootAddress(serving["addresses"], keepEmptyScheme));
    }
  } else {
    const ServingsFill fill(service.servings, 1);
    service.servings.emplace(kDefaultZoneGroup,
                             parseFlatAddress(element, name, defaultDomain, keepEmptyScheme));
  }
  service.name = std::move(name);
  return service;
}

}  // namespace

bool KDomainConfigParser::parseText(const std::string& text, bool keepEmptyScheme,
                                    DomainConfigData& document) {
  Json::Value root;
  return readDocument(text, root) && convertDocumentTree(root, keepEmptyScheme, document);
}

bool convertDocumentTree(const Json::Value& root, bool keepEmptyScheme, DomainConfigData& document) {
  if (!root.isObject()) return false;
  const Json::Value& services = root["services"];
  if (!services.isArray()) return false;

  try {
    const std::string defaultDomain = readDefaultDomain(root);
    // Grown once, not rehashed entry by entry.
    document.reserve(document.size() + services.size());
    for (const Json::Value& element : services) {
      if (!element.isObject()) continue;
      DomainService service = parseService(element, defaultDomain, keepEmptyScheme);
      if (service.name.empty()) continue;
      std::string name = service.name;
      // The last entry of a name wins.
      document.insert_or_assign(std::move(name), std::move(service));
    }
  } catch (...) {
    // A half-filled document must not be mistaken for a parsed one, so
    // nothing survives, not even what the caller had put in.
    document.clear();
    return false;
  }
  return true;
}

}  // namespace kdms
