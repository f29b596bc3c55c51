#include "sources/account_domain_config.h"

#include <utility>

#include "core/config_chain_owner.h"
#include "core/list_split.h"
#include "platform/config_center/config_center.h"
#include "platform/text/text_convert.h"

namespace kdms {

std::vector<std::string> configuredAccountUrls(const char* urlKey) {
  return splitList(wideToUtf8(queryConfigValue(urlKey, "value")));
}

KAccountDomainConfig::KAccountDomainConfig(KConfigChainOwner* owner, const char* urlKey,
                                           const char* recordName)
    : KOnlineDomainConfigBase(owner), urlKey_(urlKey), recordName_(recordName) {}

KAccountDomainConfig::~KAccountDomainConfig() {
  stopListening(kAccountChangedEvent);
  stopListening();
}

bool KAccountDomainConfig::init() { return initWithUrls(configuredAccountUrls(urlKey_)); }

bool KAccountDomainConfig::initWithUrls(std::vector<std::string> urls) {
  accountUrls_ = std::move(urls);
  if (accountUrls_.empty()) return false;
  // Armed before the first load, so that a change during it is not lost;
  // the manager holds back what the callbacks ask of this source until it
  // is linked, and replays it then.
  listenEvent(changeEventName(), ownerCallback(&KConfigChainOwner::refreshAccountFiles),
              ownerCallback(&KConfigChainOwner::checkListenedFiles));
  listenEvent(kAccountChangedEvent, ownerCallback(&KConfigChainOwner::updateAccount),
              ownerCallback(&KConfigChainOwner::checkListenedFiles));
  // The manager is still being built: its lock is not involved.
  updateAccountConfig();
  return true;
}

void KAccountDomainConfig::updateAccountConfig() {
  AccountParams read;
  readAccountParams(recordName_, read);
  if (read.userId == userId_) {
    bool changed = false;
    if (coaId_.empty() && !read.coaId.empty()) {
      coaId_ = read.coaId;
      changed = true;
    }
    if (companyId_.empty() && !read.companyId.empty()) {
      companyId_ = read.companyId;
      changed = true;
    }
    if (changed) reload();
    return;
  }
  clearConfig();
  coaId_ = read.coaId;
  userId_ = read.userId;
  companyId_ = read.companyId;
  reload();
}

void KAccountDomainConfig::reload() {
  AccountParams params{userId_, coaId_, companyId_};
  setRequestParams(accountRequestParams(accountUrls_, params));
}

}  // namespace kdms
