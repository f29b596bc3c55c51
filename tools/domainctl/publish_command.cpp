#include "tools/domainctl/publish_command.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/config_file_reader.h"
#include "integrity/md5_hex.h"
#include "platform/win32/win32.h"
#include "sources/account_params.h"
#include "sources/account_domain_config.h"
#include "sources/online_domain_config.h"
#include "sources/online_domain_config_base.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_options.h"
#include "tools/domainctl/crypto_commands.h"
#include "tools/domainctl/document_check.h"
#include "tools/domainctl/shown_path.h"
#include "tools/domainctl/writer_side.h"

namespace domainctl {

const char kPublishUsage[] =
    "  domainctl publish online|account-custom|account-region FILE [--key KEYFILE]\n"
    "                  [--force]       check FILE as 'check' does, then encrypt it into\n"
    "                                  the source's cache file, store its digest and\n"
    "                                  signal the source's event; --force publishes a\n"
    "                                  document the library would refuse\n";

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

struct Target {
  std::vector<std::string> requestParams;
  const char* event = nullptr;
};

// The request parameters the library's source uses now; false with a
// message when it has none.
bool targetOf(const std::string& kind, Target& target, std::ostream& err) {
  if (kind == "online") {
    target.requestParams = kdms::KOnlineDomainConfig::configuredRequestParams();
    target.event = kdms::kOnlineCacheChangedEvent;
    if (target.requestParams.empty()) {
      err << "domainctl: no online URL is configured (\"DomainCfgUrl\"); set "
             "values.DomainCfgUrl.value in the program folder's optionhub.json\n";
      return false;
    }
    return true;
  }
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
  if (params.userId.empty()) {
    err << "domainctl: nobody is signed in (\"UsingUserId\"); sign one in with 'domainctl "
           "account sign-in USER_ID --coa ID'\n";
    return false;
  }
  target.requestParams = kdms::accountRequestParams(urls, params);
  target.event = kdms::kAccountCacheChangedEvent;
  if (target.requestParams.empty()) {
    err << "domainctl: user '" << params.userId << "' has no coa_id or company_id in \"" << record
        << "\"; sign in again with --coa or --company\n";
    return false;
  }
  return true;
}

}  // namespace

int publishCommand(const Args& args, std::ostream& out, std::ostream& err) {
  Args positional;
  std::string keyFile;
  bool haveKey = false;
  bool force = false;
  int code = 0;
  if (!OptionParser()
           .value("--key", keyFile, haveKey, "--key takes one file", OptionParser::nonEmpty)
           .flag("--force", force)
           .readCall(args, positional, kPublishUsage, out, err, code))
    return code;
  if (positional.size() != 2 || positional[1].empty())
    return wrongCall(err, "publish takes a source and one file", kPublishUsage);
  const std::string& kind = positional[0];
  if (kind != "online" && kind != "account-custom" && kind != "account-region")
    return wrongCall(err, "unknown source '" + kind + "'", kPublishUsage);

  // What the source will make of it once decrypted, before anything is
  // written.
  if (!force) {
    const DocumentReport report = checkDocumentFile(positional[1], CheckSource::kDocument);
    if (report.stage != Stage::kAdopted) {
      err << "domainctl: '" << shownPath(positional[1]) << "' would be refused ("
          << stageText(report.stage) << "): " << report.refusal
          << "; nothing published ('domainctl check' tells more, --force publishes it anyway)\n";
      return 1;
    }
  }

  Target target;
  if (!targetOf(kind, target, err)) return 1;
  const std::string cachePath = kdms::cacheFilePathFor(target.requestParams);
  if (cachePath.empty()) return failure(err, "the user's application-data folder is not known; set the "
                                "user's AppData folder");

  const std::filesystem::path finalPath = systemPath(cachePath);
  std::error_code error;
  std::filesystem::create_directories(finalPath.parent_path(), error);
  if (error) return failure(err, "cannot make the folder of '" + shownPath(cachePath) +
                                "'; check that you may write below it");

  // Written beside the cache file, so that the rename stays on one volume.
  std::ostringstream suffix;
  suffix << ".publish-" << GetCurrentProcessId();
  const std::string tempPath = cachePath + suffix.str();
  const std::filesystem::path tempSystemPath = systemPath(tempPath);
  Args encrypt;
  if (haveKey) encrypt = {"--key", keyFile};
  encrypt.insert(encrypt.end(), {positional[1], "-o", tempSystemPath.u8string()});
  std::ostringstream unused;
  if (runCryptoCommand("encrypt", encrypt, unused, err) != 0) {
    std::filesystem::remove(tempSystemPath, error);
    return 1;
  }
  // The digest of the file as the library will read it.
  std::string content;
  if (!kdms::readConfigFile(tempPath, content)) {
    std::filesystem::remove(tempSystemPath, error);
    return failure(err, "cannot read back '" + shownPath(tempPath) + "'; check the disk");
  }
  if (!writeDomainMgrValue(kdms::cacheDigestValueName(cachePath), "", kdms::md5Hex(content),
                           err)) {
    std::filesystem::remove(tempSystemPath, error);
    return 1;
  }
  if (!replaceFile(tempSystemPath, finalPath)) {
    std::filesystem::remove(tempSystemPath, error);
    return failure(err, "cannot replace '" + shownPath(cachePath) +
                              "'; check that you may write it, then publish again");
  }
  if (!signalEvent(target.event, err)) return 1;
  out << shownPath(cachePath) << '\n';
  return 0;
}

}  // namespace domainctl
