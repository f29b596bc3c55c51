// KDomainConfigsMgr: the one object every request of the library passes
// through. It builds the chain of sources once per process, owns it for
// the rest of the process, and resolves a service name by walking it under
// its mutex.
#pragma once

#include <mutex>
#include <string>

#include "core/config_chain_owner.h"
#include "core/domain_config_base.h"
#include "core/domain_config_data.h"

namespace kdms {

class KAccountCustomDomainConfig;
class KAccountRegionDomainConfig;

// Sources reach their manager through KConfigChainOwner, since they may not
// see this layer.
class KDomainConfigsMgr : public KConfigChainOwner {
 public:
  // The process's manager, built on the first call (thread-safe) and never
  // destroyed while the library is loaded.
  static KDomainConfigsMgr* instance();

  // The gate: whether the five file- and account-based sources may join the
  // chain. Read once per process.
  static bool isSourceChainEnabled();

  // The current name of a former service name when the fallback switch is
  // on; otherwise, or for a name without alias, the empty text.
  static std::string fallbackServiceName(const std::string& name);

  // How a source is recorded when it joins the chain.
  enum class SourceRole { kAccountCustom, kAccountRegion, kShared };

  // An empty chain; sources join through linkSource. instance() builds the
  // real chain this way.
  KDomainConfigsMgr();
  // Stops every source's listeners first, outside the mutex (a callback
  // that waits for the mutex must be able to finish), then deletes the
  // chain under it.
  virtual ~KDomainConfigsMgr();

  KDomainConfigsMgr(const KDomainConfigsMgr&) = delete;
  KDomainConfigsMgr& operator=(const KDomainConfigsMgr&) = delete;

  // Calls `source->init()`; on failure deletes the source, otherwise links
  // it at the end of the chain (taking ownership). A source with an account
  // role is skipped by the local lookups. Only while the chain is being
  // built; init runs outside the mutex, the linking under it, so that a
  // change callback arriving meanwhile sees a whole chain.
  void linkSource(KDomainConfigBase* source, SourceRole role);
  // The same for the account sources, which the account update reaches.
  void linkSource(KAccountCustomDomainConfig* source);
  void linkSource(KAccountRegionDomainConfig* source);

  // The address the first source holding `name` for the zone group (empty:
  // "DEFAULT") gives, retrying once under the alias; empty when none.
  DomainAddress getDomain(const std::string& name, const std::string& zoneGroup);
  // The same, skipping the account sources.
  DomainAddress getLocalDomain(const std::string& name, const std::string& zoneGroup);

  // Hands `content` (or a re-read, when empty) to the first source whose
  // file path is `path` after normalization. An empty path does nothing.
  void refresh(const std::string& path, const std::string& content);

  // Makes the account custom source, then the account region source,
  // re-read the signed-in user's parameters.
  void updateAccount() override;

  // The change callbacks' refresh: `source`'s current file path, read
  // under the mutex, handed to the chain from its head.
  void refreshSourceFile(const KDomainConfigBase& source) override;
  void refreshAccountFiles() override;

 private:
  friend class KDomainConfigsView;

  void buildChain();
  // `custom` or `region` is `source` itself when it is that account source.
  void link(KDomainConfigBase* source, SourceRole role, KAccountCustomDomainConfig* custom,
            KAccountRegionDomainConfig* region);
  DomainAddress lookup(bool local, const std::string& name, const std::string& zoneGroup);

  std::mutex mutex_;
  KDomainConfigBase* head_ = nullptr;
  KDomainConfigBase* tail_ = nullptr;
  KAccountRegionDomainConfig* accountRegionSource_ = nullptr;
  KAccountCustomDomainConfig* accountCustomSource_ = nullptr;
  KDomainConfigBase* localHead_ = nullptr;
};

}  // namespace kdms
