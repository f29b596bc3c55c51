// KDomainConfigParser: turns a configuration document text into the model.
// Stateless; create one on the stack per parse.
#pragma once

#include <string>

#include "core/domain_config_data.h"
#include "integrity/signature_info.h"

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
  [[nodiscard]] bool parseText(const std::string& text, bool keepEmptyScheme, DomainConfigData& document);

  // Reads the file at `path` (UTF-8; opened as given) in text mode, checks
  // its signature against `info` when `verify` is set (a mode 2 check
  // removes the signature), decrypts it with the deployment's key when
  // `decrypt` is set, and parses the result into `document`: the road of
  // core/document_load.h with these as the policy. True only when the text
  // parses and yields at least one service; a file that does not read is
  // refused. Never throws.
  bool parseFile(const std::string& path, bool decrypt, bool verify, const SignatureInfo& info,
                 bool keepEmptyScheme, DomainConfigData& document);
};

}  // namespace kdms
