#include "sources/global_domain_config.h"

#include <utility>

#include "platform/config_center/config_center.h"
#include "platform/text/text_convert.h"
#include "service/address_text.h"

namespace kdms {

bool KGlobalDomainConfig::init() {
  const std::string url =
      wideToUtf8(queryConfigValue("DomainMgrGlobalAccountDomainUrl", "value"));
  if (url.empty()) return false;
  // The scheme stays as written, even empty: no parser defaults apply here.
  DomainService service = makeServiceFromUrl("account", url);
  if (service.name.empty() || service.servings.empty()) return false;
  DomainConfigData document;
  document.emplace(service.name, std::move(service));
  setConfigData(std::move(document));
  return true;
}

}  // namespace kdms
