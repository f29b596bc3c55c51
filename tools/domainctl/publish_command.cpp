#include "tools/domainctl/publish_command.h"

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sources/account_params.h"
#include "sources/account_domain_config.h"
#include "sources/online_domain_config.h"
#include "sources/online_domain_config_base.h"
#include "tools/domainctl/cache_publish.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_options.h"
#include "tools/domainctl/crypto_commands.h"
#include "tools/domainctl/document_check.h"
#include "tools/domainctl/shown_path.h"

namespace domainctl {

const char kPublishUsage[] =
    "  domainctl publish online|account-custom|account-region FILE [--key KEYFILE]\n"
    "                  [--force]       check FILE as 'check' does, then encrypt it into\n"
    "                                  the source's cache file, store its digest and\n"
    "                                  signal the source's event; --force publishes a\n"
    "                                  document the library would refuse; writers of\n"
    "                                  one cache file take turns, and each first puts\n"
    "                                  right what a killed one left\n";
const char kRepairUsage[] =
    "  domainctl repair online|account-custom|account-region\n"
    "                                  put right what a killed writer left of the\n"
    "                                  source's cache file (its FILE.publish-PID files,\n"
    "                                  a digest without its file), then signal the\n"
    "                                  source's event; fails when the file and its\n"
    "                                  digest still disagree (publish again then)\n";

namespace {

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

// The cache file of `kind`, or a message.
bool cacheFileOf(const std::string& kind, Target& target, std::string& cachePath,
                 std::ostream& err) {
  if (!targetOf(kind, target, err)) return false;
  cachePath = kdms::cacheFilePathFor(target.requestParams);
  if (!cachePath.empty()) return true;
  failure(err, "the user's application-data folder is not known; set the user's AppData folder");
  return false;
}

bool isSource(const std::string& kind) {
  return kind == "online" || kind == "account-custom" || kind == "account-region";
}

}  // namespace

int repairCommand(const Args& args, std::ostream& out, std::ostream& err) {
  Args positional;
  std::string why;
  switch (OptionParser().parse(args, positional, why)) {
    case OptionParser::Result::kHelp:
      return showUsage(out, kRepairUsage);
    case OptionParser::Result::kWrong:
      return wrongCall(err, why, kRepairUsage);
    case OptionParser::Result::kRead:
      break;
  }
  if (positional.size() != 1) return wrongCall(err, "repair takes one source", kRepairUsage);
  if (!isSource(positional[0]))
    return wrongCall(err, "unknown source '" + positional[0] + "'", kRepairUsage);
  Target target;
  std::string cachePath;
  if (!cacheFileOf(positional[0], target, cachePath, err)) return 1;
  CacheRepair found;
  if (!repairCacheFile(cachePath, target.event, found, err)) return 1;
  out << shownPath(cachePath) << ": ";
  if (found.completed) out << "a killed writer's publish completed; ";
  if (found.removed > 0) out << found.removed << " file(s) of killed writers removed; ";
  if (!found.present) {
    out << "no cache file\n";
    return 0;
  }
  if (!found.matches)
    return failure(err, "'" + shownPath(cachePath) +
                            "' does not match its stored digest; publish the document again");
  out << "the file and its digest agree\n";
  return 0;
}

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
  if (!isSource(kind))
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
  std::string cachePath;
  if (!cacheFileOf(kind, target, cachePath, err)) return 1;

  // Encrypted in memory: only the publishing road writes beside the file.
  Args encrypt;
  if (haveKey) encrypt = {"--key", keyFile};
  encrypt.push_back(positional[1]);
  std::ostringstream encrypted;
  if (runCryptoCommand("encrypt", encrypt, encrypted, err) != 0) return 1;
  if (!publishCacheFile(cachePath, encrypted.str(), target.event, err)) return 1;
  out << shownPath(cachePath) << '\n';
  return 0;
}

}  // namespace domainctl
