#include "core/document_load.h"

#include <utility>

#include "core/cipher_key_file.h"
#include "core/config_file_reader.h"
#include "core/config_parser.h"
#include "integrity/config_decrypt.h"
#include "integrity/signature_check.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"

namespace kdms {
namespace {

// Whether anything is at `path`: a file that is there but does not read is
// told apart from one that is not.
bool somethingAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

constexpr size_t kSignatureChars = 512;
constexpr size_t kSignedTail = kSignatureChars + 2;  // "\n;" and the signature

// Takes off the end of `content` when it ends as a signed file does: a line
// feed, ";" and 512 hexadecimal digits. Base64 holds no ";", so an unsigned
// encrypted text never does.
void takeOffSignature(std::string& content) {
  if (content.size() < kSignedTail) return;
  const size_t tail = content.size() - kSignedTail;
  if (content[tail] != '\n' || content[tail + 1] != ';' ||
      content.find_first_not_of("0123456789abcdefABCDEF", tail + 2) != std::string::npos)
    return;
  content.resize(tail);
}

LoadStage failedCheck(const SignatureInfo& info) {
  if (info.mode != 1) return LoadStage::kBadSignature;
  return info.expectedDigest.empty() ? LoadStage::kNoDigest : LoadStage::kDigestMismatch;
}

}  // namespace

LoadStage parseDocumentStage(const std::string& text, bool keepEmptyScheme,
                             DomainConfigData& document) {
  if (!KDomainConfigParser().parseText(text, keepEmptyScheme, document)) return LoadStage::kParse;
  return document.empty() ? LoadStage::kNoService : LoadStage::kAdopted;
}

DocumentLoad loadDocumentFile(const std::string& path, const FilePolicy& policy,
                              const CipherKey& key, DomainConfigData& document) {
  std::string content;
  if (!readConfigFile(path, content)) {
    DocumentLoad load;
    load.stage = !path.empty() && somethingAt(path) ? LoadStage::kUnreadable : LoadStage::kMissing;
    return load;
  }
  return loadDocumentBytes(std::move(content), policy, key, document);
}

DocumentLoad loadDocumentBytes(std::string content, const FilePolicy& policy,
                               const CipherKey& key, DomainConfigData& document,
                               std::string* checked) {
  DocumentLoad load;
  if (checked != nullptr) checked->clear();
  // A file that is signed and encrypted is signed over its encrypted text.
  if (policy.verify && !checkSignature(policy.signature, content)) {
    load.stage = failedCheck(policy.signature);
    return load;
  }
  if (!policy.verify && policy.takeOffSignature) takeOffSignature(content);
  if (checked != nullptr) *checked = content;
  if (policy.encrypted) {
    if (!key.valid()) {
      load.stage = LoadStage::kNoKey;
      return load;
    }
    content = decryptConfigText(std::move(content), key);
    if (content.empty()) {
      load.stage = LoadStage::kDecryption;
      return load;
    }
  }
  load.stage = parseDocumentStage(content, policy.keepEmptyScheme, document);
  load.text = std::move(content);
  return load;
}

bool KDomainConfigParser::parseFile(const std::string& path, bool decrypt, bool verify,
                                    const SignatureInfo& info, bool keepEmptyScheme,
                                    DomainConfigData& document) {
  FilePolicy policy;
  policy.verify = verify;
  policy.signature = info;
  policy.encrypted = decrypt;
  policy.keepEmptyScheme = keepEmptyScheme;
  return loadDocumentFile(path, policy, configCipherKey(), document).stage == LoadStage::kAdopted;
}

}  // namespace kdms
