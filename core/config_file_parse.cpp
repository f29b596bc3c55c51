// KDomainConfigParser::parseFile: from a file on disk to a document.
#include "core/cipher_key_file.h"
#include "core/config_file_reader.h"
#include "core/config_parser.h"
#include "integrity/config_decrypt.h"
#include "integrity/signature_check.h"

namespace kdms {

bool KDomainConfigParser::parseFile(const std::string& path, bool decrypt, bool verify,
                                    const SignatureInfo& info, bool keepEmptyScheme,
                                    DomainConfigData& document) {
  if (path.empty()) return false;
  std::string content;
  // A file that does not open reads as empty.
  static_cast<void>(readConfigFile(path, content));
  // A file that is signed and encrypted is signed over its encrypted text.
  if (verify && !checkSignature(info, content)) return false;
  if (decrypt) content = decryptConfigText(content, configCipherKey());
  return parseText(content, keepEmptyScheme, document) && !document.empty();
}

}  // namespace kdms
