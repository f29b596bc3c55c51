/*
 * Ties a source's request parameters to its cache file and loads that file. The parameters are
 * joined and hashed into the file name, and the file name in turn selects the registry value that
 * holds the expected digest. setRequestParams() keeps list, path and document in step, and
 * clearConfig() goes through it with an empty list. The free functions give the same path and
 * policy without a source instance.
 */
#include "sources/online_domain_config_base.h"

#include "core/config_path.h"
#include "integrity/md5_hex.h"
#include "platform/paths/user_folders.h"
#include "platform/registry/registry_settings.h"
#include "platform/text/text_convert.h"

namespace kdms {

const char kOnlineCacheChangedEvent[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";
const char kAccountCacheChangedEvent[] = "_#_NUV_DOMAIN_CONFIG_ACCOUNT_CACHE_CHANGED_#_";
const char kAccountChangedEvent[] = "_#_NUV_ACCOUNT_DOMAIN_CONFIG_#_";

std::string cacheFilePathFor(const std::string& text) {
  if (text.empty()) return std::string();
  const WString folder = suiteAppDataFolder();
  if (folder.empty()) return std::string();
  return normalizeConfigPath(wideToUtf8(folder) + "/dazidu6" + "\\domain\\domain_" + md5Hex(text) +
                             ".cfg");
}

// The order of the elements counts but their boundaries do not: {"ab", "c"} and {"a", "bc"} both
// hash "abc" and so name the same file.
std::string cacheFilePathFor(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& element : list) text += element;
  return cacheFilePathFor(text);
}

// A path ending in "\domain\domain_1.cfg" gives "CfgSign/domain_1.cfg"; a path without a separator
// gives just "CfgSign/".
std::string cacheDigestValueName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return "CfgSign/" + (slash == std::string::npos ? std::string() : path.substr(slash + 1));
}

namespace {

constexpr bool kCacheFilesEncrypted = true;

SignatureInfo storedDigestCheck(const std::string& path) {
  SignatureInfo info;
  info.mode = 1;
  info.expectedDigest = readDomainMgrValue(cacheDigestValueName(path), "");
  return info;
}

}  // namespace

FilePolicy cacheFilePolicy(const std::string& path) {
  FilePolicy policy;
  policy.verify = signatureVerificationOn();
  policy.signature = storedDigestCheck(path);
  policy.encrypted = kCacheFilesEncrypted;
  return policy;
}

KOnlineDomainConfigBase::~KOnlineDomainConfigBase() { stopEveryListener(); }

void KOnlineDomainConfigBase::clearConfig() {
  setRequestParams({});
  // If the list was already empty, setRequestParams() returned early without loading, so a
  // document still held has to be dropped here.
  if (!configData().empty()) setConfigData(DomainConfigData());
}

SignatureInfo KOnlineDomainConfigBase::signatureInfo() const {
  return storedDigestCheck(cachePath_);
}

void KOnlineDomainConfigBase::setRequestParams(const std::vector<std::string>& list) {
  if (list == requestParams_) return;
  requestParams_ = list;
  // The path must be set before the load, because signatureInfo() picks the stored digest by
  // cachePath_ and would otherwise use the previous file's.
  cachePath_ = cachePathFor(requestParams_);
  loadConfigFile(cachePath_, kCacheFilesEncrypted);
}

std::string KOnlineDomainConfigBase::cachePathFor(const std::vector<std::string>& list) const {
  return cacheFilePathFor(list);
}

}  // namespace kdms
