#include "tools/domainctl/document_check.h"

#include <json/reader.h>
#include <json/value.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "core/cipher_key_file.h"
#include "integrity/cipher_key.h"
#include "sources/local_domain_config.h"
#include "sources/online_domain_config_base.h"
#include "tools/domainctl/document_notes.h"
#include "tools/domainctl/json_error.h"
#include "tools/domainctl/key_file.h"
#include "tools/domainctl/shown_path.h"

namespace domainctl {
namespace {

// Only the document is cleared: steps and notes gathered so far stay in the report, so the user
// sees how far the file got. The report is taken by value so that callers can move theirs in.
DocumentReport refused(DocumentReport report, Stage stage, const std::string& why) {
  report.stage = stage;
  report.refusal = why;
  report.document.clear();
  return report;
}

// Why the parser refused `text`, with what to do.
std::string parseRefusal(const std::string& text, std::vector<std::string>& notes) {
  if (text.empty()) return "it is empty; write a document with a \"services\" array";
  if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    return "it begins with a byte-order mark, which the library does not skip; save it without one";
  const std::string syntax = jsonSyntaxError(text);
  if (!syntax.empty()) return "it is no JSON text (" + syntax + "); correct it";
  Json::Value root;
  Json::Reader().parse(text.data(), text.data() + text.size(), root, true);
  if (!root.isObject()) return "its root is no object; write {\"services\": [...]}";
  if (!root["services"].isArray())
    return "it has no \"services\" array; list the services in one";
  const std::string refusal = noteDocument(root, notes);
  return refusal.empty() ? std::string("the library's parser refuses it") : refusal;
}

}  // namespace

const char* stageText(Stage stage) {
  switch (stage) {
    case Stage::kAdopted:
      return "adopted";
    case Stage::kMissing:
      return "missing";
    case Stage::kUnreadable:
      return "unreadable";
    case Stage::kNoDigest:
      return "no digest stored";
    case Stage::kDigestMismatch:
      return "digest mismatch";
    case Stage::kBadSignature:
      return "bad signature";
    case Stage::kNoKey:
      return "no cipher key";
    case Stage::kDecryption:
      return "does not decrypt";
    case Stage::kParse:
      return "does not parse";
    case Stage::kNoService:
      return "lists no service";
  }
  return "unknown";
}

namespace {

// What `source` does with the file at `path`: the policy its class gives.
kdms::FilePolicy policyOf(CheckSource source, const std::string& path) {
  switch (source) {
    case CheckSource::kDocument:
      break;
    case CheckSource::kLocal:
      return kdms::KLocalDomainConfig::localFilePolicy();
    case CheckSource::kOnline:
    case CheckSource::kAccountCustom:
    case CheckSource::kAccountRegion:
      return kdms::cacheFilePolicy(path);
  }
  return kdms::FilePolicy();
}

// The registry value of a cache file's digest as an operator writes it.
std::string shownDigestName(const std::string& path) {
  std::string name = kdms::cacheDigestValueName(path);
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

// Each step of the road the file passed, said as `source` takes it.
std::vector<std::string> passedSteps(CheckSource source, const std::string& path,
                                     const kdms::FilePolicy& policy, Stage stage) {
  std::vector<std::string> steps;
  if (source == CheckSource::kDocument) return steps;
  const bool local = source == CheckSource::kLocal;
  if (stage > Stage::kBadSignature) {
    if (!policy.verify)
      steps.push_back(local ? "signature not checked (DomainCfgVerifySignature is off)"
                            : "digest not checked (DomainCfgVerifySignature is off)");
    else
      steps.push_back(local ? "embedded signature verified with the library's built-in key"
                            : "digest matches " + shownDigestName(path));
    if (!policy.encrypted) steps.push_back("read as plain text (DomainCfgLocalCustomNoCrypt is on)");
  }
  if (stage > Stage::kDecryption && policy.encrypted)
    steps.push_back("decrypted with the program folder's domaincfg.key");
  return steps;
}

// Why the library refuses a file that stopped at `stage` before the
// parse, and what to do.
std::string fileRefusal(Stage stage, const std::string& path) {
  switch (stage) {
    case Stage::kMissing:
      return "it does not exist; check its name";
    case Stage::kUnreadable: {
      std::error_code error;
      if (std::filesystem::is_directory(systemPath(path), error))
        return "it is a folder, not a file; name the document file itself";
      return "it cannot be read; give its owner read access";
    }
    case Stage::kNoDigest:
      return "no digest is stored for it (" + shownDigestName(path) +
             " below the manager's registry key); 'domainctl publish' stores one";
    case Stage::kDigestMismatch:
      return "its digest is not the one stored in " + shownDigestName(path) +
             "; publish it again with 'domainctl publish'";
    case Stage::kBadSignature:
      return "its embedded signature does not verify: the library verifies with the public key it "
             "was built with (DOMAINSVC_SIGNING_PUBLIC_KEY); sign it with that key's private half "
             "(domainctl sign), or build the library with your own public key";
    case Stage::kNoKey:
      return "it cannot be decrypted: " + libraryKeyProblem();
    case Stage::kDecryption:
      return "it does not decrypt with the program folder's domaincfg.key; encrypt the document "
             "with that key (domainctl encrypt)";
    case Stage::kParse:
    case Stage::kNoService:
    case Stage::kAdopted:
      break;
  }
  return std::string();
}

}  // namespace

DocumentReport parsedTextReport(const std::string& text, Stage stage,
                                kdms::DomainConfigData document) {
  DocumentReport report;
  report.document = std::move(document);
  if (stage == Stage::kParse) {
    std::vector<std::string> notes;
    const std::string why = parseRefusal(text, notes);
    report.notes = notes;
    return refused(std::move(report), Stage::kParse, why);
  }
  Json::Value root;
  Json::Reader().parse(text.data(), text.data() + text.size(), root, true);
  noteDocument(root, report.notes);
  if (stage == Stage::kNoService)
    return refused(std::move(report), Stage::kNoService,
                   "it lists no service, and the library refuses a file without any; add one");
  report.stage = Stage::kAdopted;
  return report;
}

DocumentReport checkDocumentText(const std::string& text) {
  kdms::DomainConfigData document;
  const Stage stage = kdms::parseDocumentStage(text, false, document);
  return parsedTextReport(text, stage, std::move(document));
}

DocumentReport checkDocumentFile(const std::string& path, CheckSource source) {
  const kdms::FilePolicy policy = policyOf(source, path);
  kdms::DomainConfigData document;
  const kdms::DocumentLoad load =
      kdms::loadDocumentFile(path, policy, kdms::configCipherKey(), document);
  DocumentReport report;
  if (load.stage < Stage::kParse) {
    report = refused(std::move(report), load.stage, fileRefusal(load.stage, path));
  } else {
    report = parsedTextReport(load.text, load.stage, std::move(document));
  }
  report.steps = passedSteps(source, path, policy, load.stage);
  return report;
}

}  // namespace domainctl
