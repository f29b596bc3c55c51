// The second half of a parse, for callers that hold the JsonCpp tree of a
// document already (KDomainConfigParser::parseText reads it, then calls
// this; a benchmark times the two halves apart).
#pragma once

#include "core/domain_config_data.h"

namespace Json {
class Value;
}

namespace kdms {

// Adds the services of the tree `root` to `document`, by the rules of
// KDomainConfigParser::parseText: true when `root` is an object whose
// "services" is an array; a conversion error that rejects the document
// empties `document` and gives false. Never throws.
[[nodiscard]] bool convertDocumentTree(const Json::Value& root, bool keepEmptyScheme,
                                       DomainConfigData& document);

}  // namespace kdms
