/*
 * Retraces how a source of the library reads a configuration file and reports the first step that
 * fails. checkDocumentFile reads the bytes, checks a signature or a digest depending on the
 * source, decrypts where that source expects cipher text, and passes the remaining text to
 * checkDocumentText, which also works alone on a plain text. The integrity check runs on the
 * content before decryption, so the two steps cannot change places. A failing step leaves through
 * refused, so a report carries either a document or a refusal, never both.
 */
#include "tools/domainctl/document_check.h"

#include <json/reader.h>
#include <json/value.h>

#include <filesystem>
#include <system_error>

#include "core/cipher_key_file.h"
#include "core/config_file_reader.h"
#include "core/config_parser.h"
#include "integrity/cipher_key.h"
#include "integrity/config_decrypt.h"
#include "integrity/signature_check.h"
#include "platform/config_center/config_center.h"
#include "platform/registry/registry_settings.h"
#include "sources/online_domain_config_base.h"
#include "tools/domainctl/document_notes.h"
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

// The first line of the JSON reader's complaint, without its "* ".
std::string syntaxError(const std::string& text) {
  Json::Reader reader;
  Json::Value root;
  // The reader reports bad syntax by returning false, but throws when arrays or objects nest
  // beyond its limit, so both ways need handling.
  try {
    if (reader.parse(text.data(), text.data() + text.size(), root, true)) return std::string();
  } catch (...) {
    return "it nests too deeply";
  }
  std::string message = reader.getFormattedErrorMessages();
  if (message.rfind("* ", 0) == 0) message.erase(0, 2);
  // The reader spreads a message over several lines and ends it with a line feed. Spaces keep it
  // on one line inside the parentheses that parseRefusal puts around it.
  for (char& c : message)
    if (c == '\n') c = ' ';
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return message;
}

// Why the parser refused `text`, with what to do.
std::string parseRefusal(const std::string& text, std::vector<std::string>& notes) {
  // The tests run from the outside in, and each relies on those before it. An empty text or a
  // byte-order mark would otherwise show up as an obscure syntax error.
  if (text.empty()) return "it is empty; write a document with a \"services\" array";
  if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    return "it begins with a byte-order mark, which the library does not skip; save it without one";
  const std::string syntax = syntaxError(text);
  if (!syntax.empty()) return "it is no JSON text (" + syntax + "); correct it";
  Json::Value root;
  Json::Reader().parse(text.data(), text.data() + text.size(), root, true);
  // This must come before the lookup of "services", because indexing by member name throws on an
  // array, a text or a number.
  if (!root.isObject()) return "its root is no object; write {\"services\": [...]}";
  if (!root["services"].isArray())
    return "it has no \"services\" array; list the services in one";
  // The walk explains conversion errors inside the services. When it finds none, a general
  // sentence is used, since the parser has refused the text all the same.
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

// The library's parser alone decides whether the text is adopted; the second JSON tree is built
// just to explain entries.
DocumentReport checkDocumentText(const std::string& text) {
  DocumentReport report;
  if (!kdms::KDomainConfigParser().parseText(text, false, report.document)) {
    std::vector<std::string> notes;
    const std::string why = parseRefusal(text, notes);
    report.notes = notes;
    return refused(std::move(report), Stage::kParse, why);
  }
  Json::Value root;
  Json::Reader().parse(text.data(), text.data() + text.size(), root, true);
  // The returned refusal is dropped here because the parser has already accepted the text; only
  // the notes matter.
  noteDocument(root, report.notes);
  // Tested after the walk, so that the notes can explain an empty result: {"services": [5]} gives
  // a note that services[0] was skipped.
  if (report.document.empty())
    return refused(std::move(report), Stage::kNoService,
                   "it lists no service, and the library refuses a file without any; add one");
  report.stage = Stage::kAdopted;
  return report;
}

DocumentReport checkDocumentFile(const std::string& path, CheckSource source) {
  DocumentReport report;
  std::string content;
  if (!kdms::readConfigFile(path, content)) {
    // The error_code form keeps file system errors from being thrown. The code itself is not
    // looked at; the answer just picks between missing and unreadable.
    std::error_code error;
    if (!std::filesystem::exists(systemPath(path), error))
      return refused(std::move(report), Stage::kMissing, "it does not exist; check its name");
    return refused(std::move(report), Stage::kUnreadable,
                   "it cannot be read; give its owner read access");
  }

  const bool verify = kdms::queryConfigSupport("DomainCfgVerifySignature");
  // Stays false for kDocument, which takes neither branch below and goes straight to the parser.
  bool encrypted = false;
  if (source == CheckSource::kLocal) {
    if (verify) {
      kdms::SignatureInfo info;
      // Mode 2 goes with a signature carried in the content, so no expected digest is set; the
      // cache files below use mode 1 with one.
      info.mode = 2;
      if (!kdms::checkSignature(info, content))
        return refused(std::move(report), Stage::kBadSignature,
                       "its embedded signature does not verify: the library verifies with the "
                       "public key it was built with (DOMAINSVC_SIGNING_PUBLIC_KEY); sign it with "
                       "that key's private half (domainctl sign), or build the library with your "
                       "own public key");
      report.steps.push_back("embedded signature verified with the library's built-in key");
    } else {
      report.steps.push_back("signature not checked (DomainCfgVerifySignature is off)");
    }
    // The setting is a negative: when it is on, the local file is plain text and the decryption
    // below is skipped.
    encrypted = !kdms::queryConfigSupport("DomainCfgLocalCustomNoCrypt");
    if (!encrypted) report.steps.push_back("read as plain text (DomainCfgLocalCustomNoCrypt is on)");
  } else if (source != CheckSource::kDocument) {
    // kOnline, kAccountCustom and kAccountRegion are all handled here alike; the path alone
    // decides which stored digest is compared.
    if (verify) {
      kdms::SignatureInfo info;
      info.mode = 1;
      const std::string name = kdms::cacheDigestValueName(path);
      info.expectedDigest = kdms::readDomainMgrValue(name, "");
      // Only the name shown to the user gets backslashes, so "a/b" is printed as "a\b"; the lookup
      // used the unchanged name.
      std::string shownName = name;
      for (char& c : shownName)
        if (c == '/') c = '\\';
      // Checked before the comparison, so that a digest never stored is told apart from one that
      // differs.
      if (info.expectedDigest.empty())
        return refused(std::move(report), Stage::kNoDigest,
                       "no digest is stored for it (" + shownName +
                           " below the manager's registry key); 'domainctl publish' stores one");
      if (!kdms::checkSignature(info, content))
        return refused(std::move(report), Stage::kDigestMismatch,
                       "its digest is not the one stored in " + shownName +
                           "; publish it again with 'domainctl publish'");
      report.steps.push_back("digest matches " + shownName);
    } else {
      report.steps.push_back("digest not checked (DomainCfgVerifySignature is off)");
    }
    encrypted = true;
  }
  if (encrypted) {
    const kdms::CipherKey& key = kdms::configCipherKey();
    if (!key.valid()) {
      // An invalid key does not say what is wrong with it, so the file is read again for the
      // message left in why. The key read here is discarded, and the initial text stands when
      // there is no path.
      const std::string keyPath = programFolderKeyPath();
      std::string why = "no program folder is known, so there is no domaincfg.key";
      kdms::CipherKey unused;
      if (!keyPath.empty()) readKeyFile(keyPath, unused, why);
      return refused(std::move(report), Stage::kNoKey, "it cannot be decrypted: " + why);
    }
    content = kdms::decryptConfigText(content, key);
    // An empty result counts as failed decryption, so an encrypted source never gets the parser's
    // "it is empty" refusal.
    if (content.empty())
      return refused(std::move(report), Stage::kDecryption,
                     "it does not decrypt with the program folder's domaincfg.key; encrypt the "
                     "document with that key (domainctl encrypt)");
    report.steps.push_back("decrypted with the program folder's domaincfg.key");
  }
  DocumentReport parsed = checkDocumentText(content);
  // checkDocumentText starts a fresh report, so the steps passed here are put in front; they show
  // even when parsing fails.
  parsed.steps.insert(parsed.steps.begin(), report.steps.begin(), report.steps.end());
  return parsed;
}

}  // namespace domainctl
