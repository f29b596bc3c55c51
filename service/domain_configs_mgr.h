// KDomainConfigsMgr: the one object every request of the library passes
// through. It builds the chain of sources once per process, owns it for
// the rest of the process, and resolves a service name by walking it.
//
// Two locks keep lookups from ever waiting for a change to be read:
// - the change mutex serialises every refresh, account update and the
//   linking and destruction of the chain; sources read, check, decrypt
//   and parse their new documents under it alone, staging the results;
// - lookups walk the chain in a shared section of the lookup lock, and a
//   change commits its staged documents in one exclusive section of it,
//   which only swaps. So a lookup never sees a document while a source
//   replaces it, and both account sources change for lookups in one step.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/chain_index.h"
#include "core/config_chain_owner.h"
#include "core/domain_config_base.h"
#include "core/domain_config_data.h"
#include "platform/concurrent/read_mostly_lock.h"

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
  // The fallback switch, read once per process (when the manager is built).
  static bool isServiceNameFallbackEnabled();

  // How a source is recorded when it joins the chain.
  enum class SourceRole { kAccountCustom, kAccountRegion, kShared };

  // Where a lookup starts: the whole chain, or past the account sources.
  enum class Walk { kWhole, kLocal };

  // An empty chain; sources join through linkSource. instance() builds the
  // real chain this way.
  KDomainConfigsMgr();
  // Stops every source's listeners first, outside the locks (a callback
  // that waits for the change mutex must be able to finish), then deletes
  // the chain under both.
  virtual ~KDomainConfigsMgr();

  KDomainConfigsMgr(const KDomainConfigsMgr&) = delete;
  KDomainConfigsMgr& operator=(const KDomainConfigsMgr&) = delete;

  // Calls `source->init()`; on failure deletes the source, otherwise links
  // it at the end of the chain (taking ownership). A source with an account
  // role is skipped by the local lookups. Only while the chain is being
  // built, from one thread; init runs outside the locks, the linking under
  // them, so that a change callback arriving meanwhile sees a whole chain.
  // What change callbacks ask while a source is in its init (it listens
  // before its first load) is recorded and replayed under the change
  // mutex right after the linking: a refresh of the new source's file and,
  // when the account changed, the account update, so that no change is
  // lost and both account sources end on the same user.
  void linkSource(KDomainConfigBase* source, SourceRole role);
  // The same for the account sources, which the account update reaches.
  void linkSource(KAccountCustomDomainConfig* source);
  void linkSource(KAccountRegionDomainConfig* source);

  // The address the first source holding `name` for the zone group (empty:
  // "DEFAULT") gives, retrying once under the alias; empty when none.
  DomainAddress getDomain(const std::string& name, const std::string& zoneGroup);
  // The same, skipping the account sources.
  DomainAddress getLocalDomain(const std::string& name, const std::string& zoneGroup);

  // The same walk, handing the address found (null for none) to `use`
  // without copying it; returns what `use` returns. `use` runs in the
  // shared section, so it must be brief and must not call the manager.
  template <typename Use>
  decltype(auto) useDomain(Walk walk, std::string_view name, const std::string& zoneGroup,
                           Use&& use) {
    const std::string& group = zoneGroup.empty() ? defaultZoneGroup() : zoneGroup;
    SharedSection section(lookupLock_);
    return std::forward<Use>(use)(find(walk, name, group));
  }

  // Hands `content` (or a re-read, when empty) to the first source whose
  // file path is `path` after normalization. An empty path does nothing.
  void refresh(const std::string& path, const std::string& content);

  // Makes the account custom source, then the account region source,
  // re-read the signed-in user's parameters.
  void updateAccount() override;

  // The change callbacks' refresh: `source`'s current file path, read
  // under the change mutex, handed to the chain from its head.
  void refreshSourceFile(const KDomainConfigBase& source) override;
  void refreshAccountFiles() override;
  void checkListenedFiles() override;

 protected:
  // Stops every source's listeners and waits for their running callbacks.
  // A subclass whose overrides the callbacks reach calls it first in its
  // own destructor, so that no callback runs into a half-destroyed object.
  void stopChangeCallbacks();

 private:
  friend class KDomainConfigsView;

  void buildChain();
  // `custom` or `region` is `source` itself when it is that account source.
  void link(KDomainConfigBase* source, SourceRole role, KAccountCustomDomainConfig* custom,
            KAccountRegionDomainConfig* region);
  static const std::string& defaultZoneGroup();
  // In the shared section: the serving of the first source from the
  // walk's start holding `name` (or, after a miss, its alias) for `group`.
  const DomainAddress* find(Walk walk, std::string_view name, const std::string& group) const;
  // The same without the alias: through the index, or by walking the chain.
  const DomainAddress* findFrom(Walk walk, std::string_view name, const std::string& group) const;
  // Under the change mutex: makes the documents the sources staged the
  // ones lookups see, all in one step.
  void commitChanges();
  template <typename Change>
  void applyChange(Change&& change);
  // Under the change mutex: custom first, then region, re-read the
  // signed-in user's parameters.
  void updateAccountSources();
  // Under the change mutex: true (recording it) when `source` is the one
  // in its init, which a callback must not touch yet.
  bool holdBackFor(const KDomainConfigBase* source);
  // Under the change mutex: what the callbacks asked of a source in its
  // init, after it was linked.
  void replayHeldBack(KDomainConfigBase& source);

  std::mutex changeMutex_;
  ReadMostlyLock lookupLock_;
  KDomainConfigBase* head_ = nullptr;
  KDomainConfigBase* tail_ = nullptr;
  KAccountRegionDomainConfig* accountRegionSource_ = nullptr;
  KAccountCustomDomainConfig* accountCustomSource_ = nullptr;
  KDomainConfigBase* localHead_ = nullptr;
  // The chain's position of localHead_.
  size_t localStart_ = 0;
  size_t length_ = 0;
  // What lookups use in place of walking the chain, while indexed_; it
  // changes with the documents, in the same exclusive section.
  ChainIndex index_;
  bool indexed_ = false;
  // A source was linked since the index was built.
  bool chainChanged_ = false;
  // While the first build links its sources (under the change mutex): the
  // documents are committed without an index, which is built once, over
  // the whole chain, when the last source is in.
  bool indexAfterLinking_ = false;
  // While a source runs its init (under the change mutex): that source,
  // and what the callbacks asked meanwhile.
  const KDomainConfigBase* initializing_ = nullptr;
  bool heldBackRefresh_ = false;
  bool heldBackAccount_ = false;
};

}  // namespace kdms
