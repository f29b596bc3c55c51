// The one road from a configuration file to a document, in stages: read,
// integrity check, decryption, parse, "holds a service". The parser's file
// load (KDomainConfigParser::parseFile), the manager's view for explain and
// domainctl check all run it, each with the policy of the source it speaks
// for, so that what they say of a file is what that source does with it.
#pragma once

#include <string>

#include "core/domain_config_data.h"
#include "integrity/cipher_key.h"
#include "integrity/signature_info.h"

namespace kdms {

// Where a file stops on the road, in the road's order: a file stops at the
// first stage it fails, and reached every stage before it.
enum class LoadStage {
  kMissing,         // nothing is at the path
  kUnreadable,      // something is, but it does not read as a regular file
  kNoDigest,        // a digest check, but no digest is stored for the file
  kDigestMismatch,  // the stored digest is not the file's
  kBadSignature,    // the embedded signature does not verify (or the mode is unknown)
  kNoKey,           // encrypted, but there is no valid cipher key
  kDecryption,      // does not decrypt with the key
  kParse,           // the text is no document
  kNoService,       // a document without any service
  kAdopted,         // a document a source takes
};

// What a source does with its file; each source supplies its own.
struct FilePolicy {
  bool verify = false;      // whether `signature` is checked at all
  SignatureInfo signature;  // the check's mode and expected digest
  bool encrypted = false;
  bool keepEmptyScheme = false;  // passed to the parser
  // An embedded signature at the end is taken off unchecked where `verify`
  // is off (a mode 2 check takes it off itself); a text without one passes.
  bool takeOffSignature = false;
};

struct DocumentLoad {
  LoadStage stage = LoadStage::kMissing;
  // The text as handed to the parser (checked and decrypted); empty when
  // the load stopped before the parse.
  std::string text;
};

// Reads the file at `path` (UTF-8, opened as given) in text mode, checks it
// by `policy` (a mode 2 check removes the signature), decrypts it with
// `key` when the policy says it is encrypted, and parses it into
// `document`. Only kAdopted is a load a source takes; `document` is
// untouched when the load stops before the parse.
DocumentLoad loadDocumentFile(const std::string& path, const FilePolicy& policy,
                              const CipherKey& key, DomainConfigData& document);

// The road from the bytes in hand (what a server served, say), as
// loadDocumentFile runs it after the read. `checked`, when given, receives
// the content as the integrity check leaves it (a signature taken off),
// before decryption: what a cache file of it holds; it is empty when the
// load stopped at the check.
DocumentLoad loadDocumentBytes(std::string content, const FilePolicy& policy,
                               const CipherKey& key, DomainConfigData& document,
                               std::string* checked = nullptr);

// The road's last stages for a text in hand: kParse, kNoService or
// kAdopted, parsing into `document` as loadDocumentFile does.
LoadStage parseDocumentStage(const std::string& text, bool keepEmptyScheme,
                             DomainConfigData& document);

}  // namespace kdms
