#include "sources/builtin_domain_config.h"

#include "platform/config_center/config_center.h"
#include "platform/text/text_convert.h"
#include "sources/builtin_documents.h"

namespace kdms {

bool KBuiltInDomainConfig::init() {
  const std::string key = wideToUtf8(queryConfigValue("DomainCfgLocal", "resKey"));
  if (key.empty()) return false;
  const auto& documents = builtInDocuments();
  auto found = documents.find(key);
  if (found == documents.end()) return false;
  return parseConfigText(wideToUtf8(found->second));
}

}  // namespace kdms
