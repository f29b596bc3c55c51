#include "sources/builtin_table.h"

#include <cstring>

namespace kdms {

namespace {

bool sameText(const BuiltInText& text, const std::string& other) {
  return text.size == other.size() && std::memcmp(text.data, other.data(), text.size) == 0;
}

}  // namespace

const BuiltInTable* findBuiltInTable(const BuiltInTables& tables, const std::string& key) {
  for (size_t i = 0; i < tables.count; ++i) {
    if (sameText(tables.tables[i].key, key)) return &tables.tables[i];
  }
  return nullptr;
}

DomainConfigData builtInTableDocument(const BuiltInTable& table) {
  DomainConfigData document;
  document.reserve(table.serviceCount);
  for (size_t i = 0; i < table.serviceCount; ++i) {
    const BuiltInService& entry = table.services[i];
    auto inserted = document.try_emplace(std::string(entry.name.data, entry.name.size));
    DomainService& service = inserted.first->second;
    service.name = inserted.first->first;
    service.servings.reserve(entry.servingCount);
    for (size_t k = 0; k < entry.servingCount; ++k) {
      const BuiltInServing& serving = entry.servings[k];
      DomainAddress& address =
          service.servings[std::string(serving.zoneGroup.data, serving.zoneGroup.size)];
      address.scheme.assign(serving.scheme.data, serving.scheme.size);
      address.host.assign(serving.host.data, serving.host.size);
      address.path.assign(serving.path.data, serving.path.size);
      address.port = serving.port;
    }
  }
  return document;
}

}  // namespace kdms
