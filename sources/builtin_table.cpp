/*
 * Looks up a compiled-in table by key and expands it into the document model. The table is flat:
 * each service entry points to a run of the table's shared serving array, and names, schemes,
 * hosts and paths are spans resolved against the table. Neither function looks at the table's
 * parsed flag, so a caller must test it between the lookup and the expansion.
 */
#include "sources/builtin_table.h"

#include <cstring>

namespace kdms {

namespace {

bool sameText(const BuiltInText& text, const std::string& other) {
  // The sizes are compared first, so memcmp never reads past the end of the shorter text.
  return text.size == other.size() && std::memcmp(text.data, other.data(), text.size) == 0;
}

}  // namespace

const BuiltInTable* findBuiltInTable(const BuiltInTables& tables, const std::string& key) {
  for (size_t i = 0; i < tables.count; ++i) {
    if (sameText(tables.tables[i].key, key)) return &tables.tables[i];
  }
  return nullptr;
}

// Each text is written once into the string that keeps it: no temporary
// is built and moved.
DomainConfigData builtInTableDocument(const BuiltInTable& table) {
  DomainConfigData document;
  document.reserve(table.serviceCount);
  for (size_t i = 0; i < table.serviceCount; ++i) {
    const BuiltInService& entry = table.services[i];
    const std::string_view name = builtInSpanText(table, entry.name);
    // The reference is used only within this turn of the loop, before the next service is added to
    // the document.
    DomainService& service = document.try_emplace(std::string(name)).first->second;
    service.name.assign(name.data(), name.size());
    const ServingsFill fill(service.servings, entry.servingCount);
    if (entry.servingCount > 1) service.servings.reserve(entry.servingCount);
    // A service's servings lie next to each other: with firstServing 4 and servingCount 2, the
    // loop below reads table.servings[4] and table.servings[5].
    const BuiltInServing* servings = table.servings + entry.firstServing;
    for (uint32_t k = 0; k < entry.servingCount; ++k) {
      const BuiltInServing& serving = servings[k];
      DomainAddress& address =
          service.servings.try_emplace(std::string(builtInSpanText(table, serving.zoneGroup)))
              .first->second;
      const std::string_view scheme = builtInSpanText(table, serving.scheme);
      const std::string_view host = builtInSpanText(table, serving.host);
      const std::string_view path = builtInSpanText(table, serving.path);
      address.scheme.assign(scheme.data(), scheme.size());
      address.host.assign(host.data(), host.size());
      address.path.assign(path.data(), path.size());
      address.port = serving.port;
    }
  }
  return document;
}

}  // namespace kdms
