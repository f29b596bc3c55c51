// KOnlineDomainConfig: the document another process downloads from the
// configured online configuration service ("DomainCfgUrl"/"value", a
// comma-separated URL list) and writes into a cache file. It stands after
// the global source and before the local one, exists as soon as a URL is
// configured (whether or not the cache file exists yet), and follows every
// rewrite the writer signals with "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_".
#pragma once

#include <string>
#include <vector>

#include "sources/online_domain_config_base.h"

namespace kdms {

class KOnlineDomainConfig : public KOnlineDomainConfigBase {
 public:
  using KOnlineDomainConfigBase::KOnlineDomainConfigBase;
  ~KOnlineDomainConfig() override;

  // False without a configured URL; otherwise listens, loads the cache file
  // if it can, and succeeds.
  bool init() override;
  std::string className() const override { return "KOnlineDomainConfig"; }
  std::string changeEventName() const override { return kOnlineCacheChangedEvent; }

  // Every element of `list` followed by the registry value
  // "OnlineConfigRequestParams" (read anew at each call that has elements;
  // missing is empty).
  static std::vector<std::string> appendRequestParams(const std::vector<std::string>& list);
  // The requests a writer makes with this process's settings: each
  // configured URL followed by "OnlineConfigRequestParams" once.
  static std::vector<std::string> requestUrls();
  // The request parameters the source uses with this process's settings:
  // each configured URL followed by "OnlineConfigRequestParams" twice, as
  // the writers name the file.
  static std::vector<std::string> configuredRequestParams();

  // "OnlineConfigRequestParams" as read when the cache file was named (at
  // init); a later change of the value reaches this source only in a
  // process started after it.
  const std::string& builtRequestParams() const { return builtRequestParams_; }

 protected:
  // init with the URL list given rather than read.
  bool initWithUrls(const std::vector<std::string>& urls);

 private:
  std::string builtRequestParams_;
};

// "OnlineConfigRequestParams" as it reads now (missing: empty).
std::string currentRequestParams();

}  // namespace kdms
