// KDomainConfigParser: turns a configuration document text into the model.
// Stateless; create one on the stack per parse.
#pragma once

#include <string>

#include "core/domain_config_data.h"

namespace kdms {

class KDomainConfigParser {
 public:
  virtual ~KDomainConfigParser() = default;

  // Parses `text` (UTF-8 JSON; comments and trailing text allowed, no
  // byte-order mark) and adds its services to `document`. True when the root
  // is an object whose "services" is an array, also when that yields no
  // service. A conversion error that rejects the document empties
  // `document` and gives false. `keepEmptyScheme` false puts "https" into
  // addresses that have a host but no scheme. Never throws.
  bool parseText(const std::string& text, bool keepEmptyScheme, DomainConfigData& document);
};

}  // namespace kdms
