#include "tools/domainctl/cache_publish.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/config_file_reader.h"
#include "integrity/md5_hex.h"
#include "platform/win32/win32.h"
#include "sources/account_domain_config.h"
#include "sources/account_params.h"
#include "sources/online_domain_config.h"
#include "sources/online_domain_config_base.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/shown_path.h"
#include "tools/domainctl/writer_side.h"

namespace domainctl {
namespace {

// Replaces `to` by `from`. A reader holding the old file open may refuse
// the replacement for a moment on Windows, so it is tried again.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::rename(from, to, error);
    if (!error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  file.close();
  return !file.fail();
}

}  // namespace

bool isCacheKind(const std::string& kind) {
  return kind == "online" || kind == "account-custom" || kind == "account-region";
}

bool cacheTargetOf(const std::string& kind, CacheTarget& target, std::ostream& err) {
  target = CacheTarget();
  target.kind = kind;
  if (kind == "online") {
    target.requestUrls = kdms::KOnlineDomainConfig::requestUrls();
    target.requestParams = kdms::KOnlineDomainConfig::configuredRequestParams();
    target.event = kdms::kOnlineCacheChangedEvent;
    if (target.requestParams.empty()) {
      err << "domainctl: no online URL is configured (\"DomainCfgUrl\"); set "
             "values.DomainCfgUrl.value in the program folder's optionhub.json\n";
      return false;
    }
  } else {
    const bool custom = kind == "account-custom";
    const char* urlKey = custom ? "AccountCustomDomainCfgUrl" : "AccountRegionDomainCfgUrl";
    const char* record = custom ? "userCustomDomainParamsInfo" : "userRegionDomainParamsInfo";
    const std::vector<std::string> urls = kdms::configuredAccountUrls(urlKey);
    if (urls.empty()) {
      err << "domainctl: no account URL is configured (\"" << urlKey << "\"); set values."
          << urlKey << ".value in the program folder's optionhub.json\n";
      return false;
    }
    kdms::AccountParams params;
    kdms::readAccountParams(record, params);
    target.userId = params.userId;
    if (params.userId.empty()) {
      err << "domainctl: nobody is signed in (\"UsingUserId\"); sign one in with 'domainctl "
             "account sign-in USER_ID --coa ID'\n";
      return false;
    }
    target.requestParams = kdms::accountRequestParams(urls, params);
    target.requestUrls = target.requestParams;
    target.event = kdms::kAccountCacheChangedEvent;
    if (target.requestParams.empty()) {
      err << "domainctl: user '" << params.userId << "' has no coa_id or company_id in \""
          << record << "\"; sign in again with --coa or --company\n";
      return false;
    }
  }
  target.cachePath = kdms::cacheFilePathFor(target.requestParams);
  if (target.cachePath.empty()) {
    failure(err, "the user's application-data folder is not known; set the user's AppData folder");
    return false;
  }
  return true;
}

bool publishCacheFile(const CacheTarget& target, const std::string& content, std::ostream& err) {
  const std::string& cachePath = target.cachePath;
  const std::filesystem::path finalPath = systemPath(cachePath);
  std::error_code error;
  std::filesystem::create_directories(finalPath.parent_path(), error);
  if (error) {
    failure(err, "cannot make the folder of '" + shownPath(cachePath) +
                     "'; check that you may write below it");
    return false;
  }

  // Written beside the cache file, so that the rename stays on one volume.
  std::ostringstream suffix;
  suffix << ".publish-" << GetCurrentProcessId();
  const std::string tempPath = cachePath + suffix.str();
  const std::filesystem::path tempSystemPath = systemPath(tempPath);
  if (!writeBytes(tempSystemPath, content)) {
    std::filesystem::remove(tempSystemPath, error);
    failure(err, "cannot write '" + shownPath(tempPath) + "'; check that you may write there");
    return false;
  }
  // The digest of the file as the library will read it.
  std::string asRead;
  if (!kdms::readConfigFile(tempPath, asRead)) {
    std::filesystem::remove(tempSystemPath, error);
    failure(err, "cannot read back '" + shownPath(tempPath) + "'; check the disk");
    return false;
  }
  if (!writeDomainMgrValue(kdms::cacheDigestValueName(cachePath), "", kdms::md5Hex(asRead), err)) {
    std::filesystem::remove(tempSystemPath, error);
    return false;
  }
  if (!replaceFile(tempSystemPath, finalPath)) {
    std::filesystem::remove(tempSystemPath, error);
    failure(err, "cannot replace '" + shownPath(cachePath) +
                     "'; check that you may write it, then publish again");
    return false;
  }
  return signalEvent(target.event, err);
}

}  // namespace domainctl
