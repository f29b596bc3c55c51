/*
 * Rebuilds a configuration document from tables compiled into the library: one function finds a
 * table by key, the other copies its entries into the map form the sources serve. The result owns
 * its strings and does not point into the table.
 */
#include "sources/builtin_table.h"

#include <cstring>
#include <utility>

namespace kdms {

namespace {

// Comparing sizes first keeps memcmp within both texts.
bool sameText(const BuiltInText& text, const std::string& other) {
  return text.size == other.size() && std::memcmp(text.data, other.data(), text.size) == 0;
}

std::string toString(const BuiltInText& value) { return std::string(value.data, value.size); }

}  // namespace

// The result points into the given tables, so nothing is copied; an unknown key gives null.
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
    std::string name = toString(entry.name);
    // A repeated service name yields the existing entry, so its servings are merged. The name is
    // passed as a copy here, which leaves it intact for the move below.
    DomainService& service = document.try_emplace(name).first->second;
    service.name = std::move(name);
    // A single serving needs no reserve: the first insert sizes the map.
    if (entry.servingCount > 1) service.servings.reserve(entry.servingCount);
    for (size_t k = 0; k < entry.servingCount; ++k) {
      const BuiltInServing& serving = entry.servings[k];
      // emplace keeps the first serving of a zone group; a later duplicate is dropped.
      service.servings.emplace(toString(serving.zoneGroup),
                               DomainAddress{toString(serving.scheme), toString(serving.host),
                                             toString(serving.path), serving.port});
    }
  }
  return document;
}

}  // namespace kdms
