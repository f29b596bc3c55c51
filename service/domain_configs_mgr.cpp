#include "service/domain_configs_mgr.h"

#include <vector>

#include "core/config_path.h"
#include "platform/config_center/config_center.h"
#include "platform/memory/free_memory.h"
#include "platform/paths/logged_on_user.h"
#include "platform/text/ascii_case.h"
#include "platform/registry/registry_pass.h"
#include "platform/registry/registry_settings.h"
#include "service/service_aliases.h"
#include "sources/account_custom_domain_config.h"
#include "sources/account_region_domain_config.h"
#include "sources/builtin_domain_config.h"
#include "sources/global_domain_config.h"
#include "sources/local_domain_config.h"
#include "sources/online_domain_config.h"

namespace kdms {

KDomainConfigsMgr* KDomainConfigsMgr::instance() {
  // Built once and deliberately never deleted: change callbacks on pool
  // threads may still reach it while the process ends.
  static KDomainConfigsMgr* const manager = [] {
    auto* built = new KDomainConfigsMgr();
    built->buildChain();
    return built;
  }();
  return manager;
}

bool KDomainConfigsMgr::isSourceChainEnabled() {
  static const bool enabled = [] {
    if (!queryConfigSupport("DomainMgrUsingNewConfigMgr")) return false;
    if (!queryConfigSupport("AllowDisableDomainCfgMgrByFpccomb")) return true;
    std::string disable = asciiLower(readDomainMgrValue("DisableDomainConfigsMgr", ""));
    return disable != "1" && disable != "true";
  }();
  return enabled;
}

bool KDomainConfigsMgr::isServiceNameFallbackEnabled() {
  static const bool enabled = queryConfigSupport("DomainServiceNameFallback");
  return enabled;
}

std::string KDomainConfigsMgr::fallbackServiceName(const std::string& name) {
  if (!isServiceNameFallbackEnabled()) return std::string();
  const auto& aliases = serviceNameAliases();
  auto found = aliases.find(name);
  return found == aliases.end() ? std::string() : found->second;
}

KDomainConfigsMgr::KDomainConfigsMgr() = default;

KDomainConfigsMgr::~KDomainConfigsMgr() {
  stopChangeCallbacks();
  std::lock_guard<std::mutex> change(changeMutex_);
  ExclusiveSection section(lookupLock_);
  indexed_ = false;
  index_.clear();
  delete head_;
  head_ = tail_ = localHead_ = nullptr;
  accountRegionSource_ = nullptr;
  accountCustomSource_ = nullptr;
}

void KDomainConfigsMgr::stopChangeCallbacks() {
  // The chain's membership is fixed, so it may be walked without a lock;
  // stopping waits for a running callback, which may be waiting for the
  // change mutex, so it must happen before that is taken.
  for (KDomainConfigBase* source = head_; source != nullptr; source = source->next())
    source->stopEveryListener();
}

const std::string& KDomainConfigsMgr::defaultZoneGroup() {
  static const std::string* const group = new std::string(kDefaultZoneGroup);
  return *group;
}

void KDomainConfigsMgr::buildChain() {
  // The sources' lookups of the signed-in user share one process snapshot,
  // and their registry reads one pass.
  SignedInUserSnapshot signedInUser;
  RegistryPass registry;
  // Read now, so that no lookup reads it inside its shared section.
  isServiceNameFallbackEnabled();
  // No lookup reaches the manager before its build returns, so an index
  // of each partial chain would serve nobody.
  {
    std::lock_guard<std::mutex> change(changeMutex_);
    indexAfterLinking_ = true;
  }
  if (isSourceChainEnabled()) {
    linkSource(new KAccountCustomDomainConfig(this));
    linkSource(new KAccountRegionDomainConfig(this));
    linkSource(new KGlobalDomainConfig(this), SourceRole::kShared);
    linkSource(new KOnlineDomainConfig(this), SourceRole::kShared);
    linkSource(new KLocalDomainConfig(this), SourceRole::kShared);
  }
  linkSource(new KBuiltInDomainConfig(this), SourceRole::kShared);
  std::lock_guard<std::mutex> change(changeMutex_);
  indexAfterLinking_ = false;
  chainChanged_ = true;
  commitChanges();
  // Every source's document was parsed on this thread; what their trees
  // took is free now and would otherwise stay with the process.
  returnFreeMemory();
}

void KDomainConfigsMgr::linkSource(KDomainConfigBase* source, SourceRole role) {
  link(source, role, nullptr, nullptr);
}

void KDomainConfigsMgr::linkSource(KAccountCustomDomainConfig* source) {
  link(source, SourceRole::kAccountCustom, source, nullptr);
}

void KDomainConfigsMgr::linkSource(KAccountRegionDomainConfig* source) {
  link(source, SourceRole::kAccountRegion, nullptr, source);
}

void KDomainConfigsMgr::link(KDomainConfigBase* source, SourceRole role,
                             KAccountCustomDomainConfig* custom,
                             KAccountRegionDomainConfig* region) {
  if (source == nullptr) return;
  {
    std::lock_guard<std::mutex> change(changeMutex_);
    initializing_ = source;
    heldBackRefresh_ = heldBackAccount_ = false;
  }
  if (!source->init()) {
    {
      std::lock_guard<std::mutex> change(changeMutex_);
      initializing_ = nullptr;
    }
    // Outside the locks: its destruction may wait for its own callbacks.
    delete source;
    return;
  }
  applyChange([&] {
    {
      ExclusiveSection section(lookupLock_);
      if (head_ == nullptr) head_ = source;
      if (tail_ != nullptr) tail_->setNext(source);
      tail_ = source;
      if (custom != nullptr) accountCustomSource_ = custom;
      if (region != nullptr) accountRegionSource_ = region;
      if (role == SourceRole::kShared && localHead_ == nullptr) {
        localHead_ = source;
        localStart_ = length_;
      }
      ++length_;
      source->stageConfigChanges(true);
    }
    chainChanged_ = true;
    initializing_ = nullptr;
    replayHeldBack(*source);
  });
}

bool KDomainConfigsMgr::holdBackFor(const KDomainConfigBase* source) {
  if (initializing_ == nullptr || source != initializing_) return false;
  heldBackRefresh_ = true;
  return true;
}

void KDomainConfigsMgr::replayHeldBack(KDomainConfigBase& source) {
  const bool refresh = heldBackRefresh_, account = heldBackAccount_;
  heldBackRefresh_ = heldBackAccount_ = false;
  if (account) updateAccountSources();
  if (refresh && head_ != nullptr) {
    const std::string normalized = normalizeConfigPath(source.filePath());
    if (!normalized.empty()) head_->refreshConfig(normalized, std::string());
  }
}

namespace {

DomainAddress copyOrEmpty(const DomainAddress* address) {
  return address != nullptr ? *address : DomainAddress();
}

}  // namespace

DomainAddress KDomainConfigsMgr::getDomain(const std::string& name,
                                           const std::string& zoneGroup) {
  return useDomain(Walk::kWhole, name, zoneGroup, copyOrEmpty);
}

DomainAddress KDomainConfigsMgr::getLocalDomain(const std::string& name,
                                                const std::string& zoneGroup) {
  return useDomain(Walk::kLocal, name, zoneGroup, copyOrEmpty);
}

// Documents of this many services (about half a megabyte of text, four
// times the built-in one) between them, replaced or adopted, leave enough
// freed memory to be worth giving back.
constexpr size_t kLargeDocumentServices = 2000;

const DomainAddress* KDomainConfigsMgr::findFrom(Walk walk, std::string_view name,
                                                 const std::string& group) const {
  const KDomainConfigBase* const start = walk == Walk::kLocal ? localHead_ : head_;
  if (start == nullptr) return nullptr;
  if (indexed_) return index_.find(walk == Walk::kLocal ? localStart_ : 0, name, group);
  return start->findServing(std::string(name), group);
}

const DomainAddress* KDomainConfigsMgr::find(Walk walk, std::string_view name,
                                             const std::string& group) const {
  if (isSourceChainEnabled()) {
    const DomainAddress* address = findFrom(walk, name, group);
    if (address != nullptr) return address;
    const std::string alias = fallbackServiceName(std::string(name));
    return alias.empty() ? nullptr : findFrom(walk, alias, group);
  }
  // With the chain off only the built-in document answers, and it lists
  // services under their current names.
  const std::string alias = fallbackServiceName(std::string(name));
  return findFrom(walk, alias.empty() ? name : std::string_view(alias), group);
}

void KDomainConfigsMgr::commitChanges() {
  size_t staged = 0;
  for (const KDomainConfigBase* source = head_; source != nullptr; source = source->next())
    if (source->hasStagedConfig()) ++staged;
  if (staged == 0 && !chainChanged_) return;
  chainChanged_ = false;
  // The replaced documents and index are released after the section, and
  // the new index and room for the old documents are made before it, so
  // that lookups wait for nothing but the swaps. Without memory for an
  // index, lookups walk the chain.
  size_t movedServices = 0;
  {
    std::vector<DomainConfigData> replaced;
    replaced.reserve(staged);
    ChainIndex index;
    const bool indexed = !indexAfterLinking_ && index.build(head_);
    ExclusiveSection section(lookupLock_);
    for (KDomainConfigBase* source = head_; source != nullptr; source = source->next()) {
      if (!source->hasStagedConfig()) continue;
      replaced.push_back(source->commitStagedConfig());
      movedServices += replaced.back().size() + source->configData().size();
    }
    std::swap(index_, index);
    indexed_ = indexed;
  }
  // A large document coming or going (its tree parsed, the replaced model)
  // leaves the heap holding free memory the process would otherwise keep.
  if (movedServices >= kLargeDocumentServices) returnFreeMemory();
}

// Runs `change` under the change mutex and commits what it staged, also
// when it fails part way, so that no staged document lingers unseen.
template <typename Change>
void KDomainConfigsMgr::applyChange(Change&& change) {
  std::lock_guard<std::mutex> lock(changeMutex_);
  try {
    change();
  } catch (...) {
    commitChanges();
    throw;
  }
  commitChanges();
}

void KDomainConfigsMgr::refresh(const std::string& path, const std::string& content) {
  const std::string normalized = normalizeConfigPath(path);
  if (normalized.empty()) return;
  applyChange([&] {
    if (head_ != nullptr) head_->refreshConfig(normalized, content);
  });
}

void KDomainConfigsMgr::refreshSourceFile(const KDomainConfigBase& source) {
  applyChange([&] {
    if (holdBackFor(&source)) return;
    const std::string normalized = normalizeConfigPath(source.filePath());
    if (!normalized.empty() && head_ != nullptr) head_->refreshConfig(normalized, std::string());
  });
}

void KDomainConfigsMgr::checkListenedFiles() {
  applyChange([&] {
    // A source in its init re-reads the account and its file once linked.
    if (initializing_ != nullptr) heldBackAccount_ = heldBackRefresh_ = true;
    updateAccountSources();
    for (const KDomainConfigBase* source = head_; source != nullptr; source = source->next()) {
      if (source->changeEventName().empty()) continue;
      const std::string normalized = normalizeConfigPath(source->filePath());
      if (!normalized.empty()) head_->checkConfig(normalized);
    }
  });
}

void KDomainConfigsMgr::refreshAccountFiles() {
  applyChange([&] {
    // An account source in its init re-reads the account and its file
    // once linked.
    if (initializing_ != nullptr) heldBackAccount_ = heldBackRefresh_ = true;
    updateAccountSources();
    if (head_ == nullptr) return;
    for (const KDomainConfigBase* source :
         {static_cast<const KDomainConfigBase*>(accountCustomSource_),
          static_cast<const KDomainConfigBase*>(accountRegionSource_)}) {
      if (source == nullptr) continue;
      const std::string normalized = normalizeConfigPath(source->filePath());
      if (!normalized.empty()) head_->refreshConfig(normalized, std::string());
    }
  });
}

void KDomainConfigsMgr::updateAccount() {
  applyChange([&] {
    // A source in its init may have read the account before the change:
    // the update runs again once it is linked.
    if (initializing_ != nullptr) heldBackAccount_ = true;
    updateAccountSources();
  });
}

void KDomainConfigsMgr::updateAccountSources() {
  if (accountCustomSource_ != nullptr) accountCustomSource_->updateAccountConfig();
  if (accountRegionSource_ != nullptr) accountRegionSource_->updateAccountConfig();
}

}  // namespace kdms
