// The document parser on any text: it never crashes or throws, and what it
// leaves in the document keeps the model's rules.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/config_parser.h"
#include "fuzz/fuzz_check.h"

namespace {

kdms::DomainConfigData presetDocument() {
  kdms::DomainConfigData document;
  kdms::DomainService service;
  service.name = "preset";
  service.servings[kdms::kDefaultZoneGroup].host = "preset.test";
  service.servings[kdms::kDefaultZoneGroup].scheme = "https";
  document[service.name] = service;
  return document;
}

void parseOnce(const std::string& text, bool keepEmptyScheme) {
  const kdms::DomainConfigData before = presetDocument();
  kdms::DomainConfigData document = before;
  const bool parsed = kdms::KDomainConfigParser().parseText(text, keepEmptyScheme, document);
  if (!parsed) {
    // A text that is no document leaves it as it was; a conversion error
    // empties it, so that a half-read one is never used.
    FUZZ_CHECK(document.empty() || (document.size() == 1 && document.count("preset") == 1));
    return;
  }
  // A service may hold no serving (an empty "servings" array).
  for (const auto& [name, service] : document) {
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(service.name == name);
    for (const auto& [zoneGroup, address] : service.servings) {
      FUZZ_CHECK(!zoneGroup.empty());
      // An address with a host gets "https" unless empty schemes are kept
      // (or the service is allowed one, which no configuration center
      // allows here).
      if (!keepEmptyScheme && !address.host.empty()) FUZZ_CHECK(!address.scheme.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  parseOnce(text, false);
  parseOnce(text, true);
  return 0;
}
