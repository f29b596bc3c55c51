#include "service/domain_configs_view.h"

#include <algorithm>
#include <mutex>

#include "core/cipher_key_file.h"
#include "core/document_load.h"
#include "service/domain_configs_mgr.h"
#include "sources/account_custom_domain_config.h"
#include "sources/account_domain_config.h"
#include "sources/account_region_domain_config.h"
#include "sources/builtin_domain_config.h"
#include "sources/global_domain_config.h"
#include "sources/local_domain_config.h"
#include "sources/online_domain_config.h"

namespace kdms {
namespace {

SourceKind kindOf(const KDomainConfigBase& source) {
  if (dynamic_cast<const KAccountCustomDomainConfig*>(&source) != nullptr)
    return SourceKind::kAccountCustom;
  if (dynamic_cast<const KAccountRegionDomainConfig*>(&source) != nullptr)
    return SourceKind::kAccountRegion;
  if (dynamic_cast<const KGlobalDomainConfig*>(&source) != nullptr) return SourceKind::kGlobal;
  if (dynamic_cast<const KOnlineDomainConfig*>(&source) != nullptr) return SourceKind::kOnline;
  if (dynamic_cast<const KLocalDomainConfig*>(&source) != nullptr) return SourceKind::kLocal;
  if (dynamic_cast<const KBuiltInDomainConfig*>(&source) != nullptr) return SourceKind::kBuiltIn;
  return SourceKind::kOther;
}

std::string noFileReason(const KDomainConfigBase& source) {
  if (dynamic_cast<const KBuiltInDomainConfig*>(&source) != nullptr)
    return "the document compiled into the library";
  if (dynamic_cast<const KGlobalDomainConfig*>(&source) != nullptr)
    return "the configured global account URL";
  // This test must precede the one for KOnlineDomainConfigBase, which is a base of the account
  // sources and would hide the sign-in reasons. An account source with a user and at least one id
  // falls through to it and gets the cache path reason.
  if (const auto* account = dynamic_cast<const KAccountDomainConfig*>(&source)) {
    if (account->userId().empty()) return "nobody is signed in";
    if (account->coaId().empty() && account->companyId().empty())
      return "user " + account->userId() + " has no coa_id or company_id";
  }
  if (dynamic_cast<const KOnlineDomainConfigBase*>(&source) != nullptr)
    return "no cache file path (no application-data folder)";
  return "none";
}

Meeting meet(const KDomainConfigBase& source, const std::string& name, const std::string& group,
             std::vector<std::string>& zoneGroups) {
  auto found = source.configData().find(name);
  if (found == source.configData().end()) return Meeting::kNotHeld;
  if (found->second.servings.count(group) != 0) return Meeting::kAnswers;
  // The zone groups that are held explain the miss. They are sorted so that the report does not
  // depend on the map's order; a service without servings gives kOtherZones with an empty list.
  for (const auto& serving : found->second.servings) zoneGroups.push_back(serving.first);
  std::sort(zoneGroups.begin(), zoneGroups.end());
  return Meeting::kOtherZones;
}

// Walks from `start`; the index of the answering source, or -1.
int walk(const std::vector<const KDomainConfigBase*>& chain, size_t start, const std::string& name,
         const std::string& group, std::vector<SourceReport>& reports, bool alias) {
  for (size_t i = start; i < chain.size(); ++i) {
    SourceReport& report = reports[i];
    // The alias pass writes to its own fields, so the report keeps how each source met the
    // original name as well.
    Meeting& meeting = alias ? report.aliasMeeting : report.meeting;
    meeting = meet(*chain[i], name, group, alias ? report.aliasZoneGroups : report.zoneGroups);
    // Stopping here leaves the later sources at kNotWalked.
    if (meeting == Meeting::kAnswers) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

ChainReport KDomainConfigsView::explain(KDomainConfigsMgr& manager, const std::string& name,
                                        const std::string& zoneGroup, bool local) {
  ChainReport report;
  report.chainEnabled = KDomainConfigsMgr::isSourceChainEnabled();
  report.name = name;
  report.zoneGroup = zoneGroup.empty() ? std::string(kDefaultZoneGroup) : zoneGroup;
  report.alias = KDomainConfigsMgr::fallbackServiceName(name);

  std::lock_guard<std::mutex> lock(manager.changeMutex_);
  std::vector<const KDomainConfigBase*> chain;
  size_t start = 0;
  for (const KDomainConfigBase* source = manager.head_; source != nullptr; source = source->next()) {
    if (local && source == manager.localHead_) start = chain.size();
    chain.push_back(source);
    SourceReport entry;
    entry.className = source->className();
    entry.kind = kindOf(*source);
    entry.accountSource =
        source == static_cast<const KDomainConfigBase*>(manager.accountCustomSource_) ||
        source == static_cast<const KDomainConfigBase*>(manager.accountRegionSource_);
    entry.filePath = source->filePath();
    entry.encrypted = source->encrypted();
    entry.services = source->configData().size();
    entry.listening = source->listenedEvents();
    if (const auto* online = dynamic_cast<const KOnlineDomainConfig*>(source)) {
      entry.builtRequestParams = online->builtRequestParams();
      entry.currentRequestParams = currentRequestParams();
      if (entry.currentRequestParams != entry.builtRequestParams)
        entry.currentCachePath = cacheFilePathFor(KOnlineDomainConfig::configuredRequestParams());
    }
    if (entry.filePath.empty()) {
      entry.detail = noFileReason(*source);
    } else {
      const FilePolicy policy = source->filePolicy();
      entry.signatureMode = policy.verify ? policy.signature.mode : 0;
      DomainConfigData document;
      entry.fileStage = loadDocumentFile(entry.filePath, policy, configCipherKey(), document).stage;
    }
    report.sources.push_back(std::move(entry));
  }
  if (local && manager.localHead_ == nullptr) start = chain.size();

  const std::string group = report.zoneGroup;
  if (report.chainEnabled) {
    report.askedName = name;
    report.answering = walk(chain, start, name, group, report.sources, false);
    if (report.answering < 0 && !report.alias.empty()) {
      report.aliasTried = true;
      report.askedName = report.alias;
      report.answering = walk(chain, start, report.alias, group, report.sources, true);
    }
  } else {
    report.askedName = report.alias.empty() ? name : report.alias;
    report.aliasTried = !report.alias.empty();
    report.answering = walk(chain, start, report.askedName, group, report.sources, report.aliasTried);
  }
  if (report.answering >= 0)
    report.address = chain[static_cast<size_t>(report.answering)]
                         ->configData()
                         .at(report.askedName)
                         .servings.at(group);
  return report;
}

}  // namespace kdms
