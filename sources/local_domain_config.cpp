/*
 * Finds the installed document named by the configuration center and loads it. init() gathers the
 * configured files that open, then passes the first one and its encryption flag to the base
 * class's loader. The instance and the static policy take the signature kind and the encryption
 * flag from the same two helpers, so both describe a file the same way.
 */
#include "sources/local_domain_config.h"

#include <utility>

#include "core/config_file_reader.h"
#include "core/list_split.h"
#include "platform/config_center/config_center.h"
#include "platform/paths/install_paths.h"
#include "platform/text/text_convert.h"

namespace kdms {
namespace {

SignatureInfo embeddedSignature() {
  SignatureInfo info;
  info.mode = 2;
  return info;
}

bool localFilesEncrypted() { return !queryConfigSupport("DomainCfgLocalCustomNoCrypt"); }

}  // namespace

FilePolicy KLocalDomainConfig::localFilePolicy() {
  FilePolicy policy;
  policy.verify = signatureVerificationOn();
  policy.signature = embeddedSignature();
  policy.encrypted = localFilesEncrypted();
  return policy;
}

bool KLocalDomainConfig::init() {
  if (!collectLocalFiles()) return false;
  // front() is valid here because collectLocalFiles() returns true only when the list is not
  // empty.
  const Candidate& first = localCandidates_.front();
  return loadConfigFile(first.path, first.encrypted);
}

SignatureInfo KLocalDomainConfig::signatureInfo() const { return embeddedSignature(); }

bool KLocalDomainConfig::collectLocalFiles() {
  const std::string list = wideToUtf8(queryConfigValue("DomainCfgLocalCustomPath", "url"));
  if (list.empty()) return false;
  const std::vector<std::string> pieces = splitList(list);
  const bool encrypted = localFilesEncrypted();
  const std::string folder = wideToUtf8(findInstallRoot());
  for (const std::string& piece : pieces) {
    // Pieces are used as written, blanks included; an absolute piece still
    // lies below the program folder and so names no file that opens.
    std::string path = folder + "/" + piece;
    // With "a.cfg,b.cfg" configured and only b.cfg present, b.cfg becomes the first candidate. The
    // path is moved only after the open test has used it.
    if (configFileOpens(path)) localCandidates_.push_back({encrypted, std::move(path)});
  }
  return !localCandidates_.empty();
}

}  // namespace kdms
