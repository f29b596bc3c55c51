// KAccountDomainConfig: the rules both account sources share. Each is
// configured with a URL list; with the signed-in user's "coa_id" and
// "company_id" these name a cache file another process writes. A source is
// in one of three states: no user (empty document), a user without
// parameters (empty document), or a user with parameters (the cache file,
// once it loads). The two concrete classes differ only in their names.
#pragma once

#include <string>
#include <vector>

#include "sources/account_params.h"
#include "sources/online_domain_config_base.h"

namespace kdms {

class KAccountDomainConfig : public KOnlineDomainConfigBase {
 public:
  ~KAccountDomainConfig() override;

  // False without a configured URL. Otherwise listens to the account cache
  // event and the account-change event, reads the user's parameters, loads
  // what they name, and succeeds whatever that gives.
  bool init() override;
  std::string changeEventName() const override { return kAccountCacheChangedEvent; }

  // Re-reads the user's parameters. Another user (also a first sign-in or
  // a sign-out) empties the source and takes the new values; the same user
  // only gains an id that was empty. A change reloads.
  void updateAccountConfig();

  const std::vector<std::string>& accountUrls() const { return accountUrls_; }
  const std::string& userId() const { return userId_; }
  const std::string& coaId() const { return coaId_; }
  const std::string& companyId() const { return companyId_; }

  // The configuration-center key of the URL list, and the registry value of
  // the user's record.
  const char* urlKey() const { return urlKey_; }
  const char* recordName() const { return recordName_; }

 protected:
  KAccountDomainConfig(KConfigChainOwner* owner, const char* urlKey, const char* recordName);
  // init with the URL list given rather than read.
  bool initWithUrls(std::vector<std::string> urls);

 private:
  void reload();

  const char* urlKey_;
  const char* recordName_;
  std::vector<std::string> accountUrls_;
  std::string userId_;
  std::string coaId_;
  std::string companyId_;
};

// The configured URL list of `urlKey` ("value"), split at commas.
std::vector<std::string> configuredAccountUrls(const char* urlKey);

}  // namespace kdms
