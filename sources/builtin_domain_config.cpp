#include "sources/builtin_domain_config.h"

#include "platform/config_center/config_center.h"
#include "platform/text/text_convert.h"
#include "sources/builtin_table.h"

namespace kdms {

// The build parsed every compiled-in document with this source's parser
// settings (empty schemes kept, so the configuration center's empty-scheme
// list never applies) into a table of the same key; filling the model
// from it gives what parsing the text here would.
bool KBuiltInDomainConfig::init() {
  const std::string key = wideToUtf8(queryConfigValue("DomainCfgLocal", "resKey"));
  if (key.empty()) return false;
  const BuiltInTable* table = findBuiltInTable(kBuiltInTables, key);
  if (table == nullptr || !table->parsed) return false;
  setConfigData(builtInTableDocument(*table));
  return true;
}

}  // namespace kdms
