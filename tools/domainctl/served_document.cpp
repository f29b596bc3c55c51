#include "tools/domainctl/served_document.h"

#include "core/cipher_key_file.h"
#include "integrity/cipher_key.h"
#include "integrity/config_decrypt.h"
#include "integrity/signature_check.h"
#include "platform/config_center/config_center.h"

namespace domainctl {
namespace {

constexpr size_t kSignatureLength = 512;
constexpr size_t kSignedTail = kSignatureLength + 2;  // "\n;" and the signature

// True when `text` ends as a signed file does: a line feed, ";" and 512
// hexadecimal digits. Base64 holds no ";", so an unsigned encrypted text
// never does.
bool endsInSignature(const std::string& text) {
  if (text.size() < kSignedTail) return false;
  const size_t tail = text.size() - kSignedTail;
  if (text[tail] != '\n' || text[tail + 1] != ';') return false;
  return text.find_first_not_of("0123456789abcdefABCDEF", tail + 2) == std::string::npos;
}

DocumentReport refused(Stage stage, const std::string& why) {
  DocumentReport report;
  report.stage = stage;
  report.refusal = why;
  return report;
}

}  // namespace

DocumentReport checkServedDocument(const std::string& served, std::string& cacheContent) {
  cacheContent.clear();
  std::string content = served;
  std::vector<std::string> steps;
  if (kdms::queryConfigSupport("DomainCfgVerifySignature")) {
    kdms::SignatureInfo info;
    info.mode = 2;
    if (!kdms::checkSignature(info, content))
      return refused(Stage::kBadSignature,
                     "its embedded signature does not verify with the library's built-in key; "
                     "serve it signed with that key's private half (domainctl sign)");
    steps.push_back("embedded signature verified with the library's built-in key");
  } else if (endsInSignature(content)) {
    content.resize(content.size() - kSignedTail);
    steps.push_back("signature taken off unchecked (DomainCfgVerifySignature is off)");
  } else {
    steps.push_back("no signature (DomainCfgVerifySignature is off)");
  }

  const kdms::CipherKey& key = kdms::configCipherKey();
  if (!key.valid())
    return refused(Stage::kNoKey,
                   "it cannot be decrypted: the program folder holds no valid domaincfg.key");
  const std::string plain = kdms::decryptConfigText(content, key);
  if (plain.empty())
    return refused(Stage::kDecryption,
                   "it does not decrypt with the program folder's domaincfg.key; serve it "
                   "encrypted with that key (domainctl encrypt)");
  steps.push_back("decrypted with the program folder's domaincfg.key");

  DocumentReport report = checkDocumentText(plain);
  report.steps.insert(report.steps.begin(), steps.begin(), steps.end());
  if (report.stage == Stage::kAdopted) cacheContent = std::move(content);
  return report;
}

}  // namespace domainctl
