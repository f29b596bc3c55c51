#include "tools/domainctl/served_document.h"

#include <utility>

#include "core/cipher_key_file.h"
#include "core/document_load.h"
#include "platform/config_center/config_center.h"

namespace domainctl {
namespace {

// What the writer applies to a served document: the library's own road,
// with the embedded signature checked by the built-in key while the
// library checks signatures, else taken off unchecked.
kdms::FilePolicy servedPolicy() {
  kdms::FilePolicy policy;
  policy.verify = kdms::queryConfigSupport("DomainCfgVerifySignature");
  policy.signature.mode = 2;
  policy.takeOffSignature = true;
  policy.encrypted = true;
  return policy;
}

// Why a served document that stopped at `stage` before the parse is
// refused, and what to do.
std::string servedRefusal(Stage stage) {
  switch (stage) {
    case Stage::kNoKey:
      return "it cannot be decrypted: the program folder holds no valid domaincfg.key";
    case Stage::kDecryption:
      return "it does not decrypt with the program folder's domaincfg.key; serve it encrypted "
             "with that key (domainctl encrypt)";
    default:
      return "its embedded signature does not verify with the library's built-in key; serve it "
             "signed with that key's private half (domainctl sign)";
  }
}

}  // namespace

DocumentReport checkServedDocument(const std::string& served, std::string& cacheContent) {
  cacheContent.clear();
  const kdms::FilePolicy policy = servedPolicy();
  kdms::DomainConfigData document;
  std::string checked;
  const kdms::DocumentLoad load =
      kdms::loadDocumentBytes(served, policy, kdms::configCipherKey(), document, &checked);
  if (load.stage < Stage::kParse) {
    DocumentReport report;
    report.stage = load.stage;
    report.refusal = servedRefusal(load.stage);
    return report;
  }
  DocumentReport report = parsedTextReport(load.text, load.stage, std::move(document));
  if (policy.verify)
    report.steps.push_back("embedded signature verified with the library's built-in key");
  else if (checked.size() != served.size())
    report.steps.push_back("signature taken off unchecked (DomainCfgVerifySignature is off)");
  else
    report.steps.push_back("no signature (DomainCfgVerifySignature is off)");
  report.steps.push_back("decrypted with the program folder's domaincfg.key");
  if (report.stage == Stage::kAdopted) cacheContent = std::move(checked);
  return report;
}

}  // namespace domainctl
