/*
 * Builds one flat list of holders, an entry per service per source, and a map from each name to
 * the first and last of its holders. Holders of the same name are linked by index in chain order.
 * A lookup hashes the name once, then follows the links until a source at or after the starting
 * position has a serving for the group.
 */
#include "core/chain_index.h"

#include <cstring>

namespace kdms {
namespace {

// Asked at every lookup: the length is compared first, with no strlen.
bool isDefaultGroup(const std::string& group) {
  static const size_t length = std::strlen(kDefaultZoneGroup);
  return group.size() == length && group.compare(0, length, kDefaultZoneGroup) == 0;
}

}  // namespace

bool ChainIndex::build(const KDomainConfigBase* head) noexcept {
  clear();
  try {
    size_t services = 0;
    for (const KDomainConfigBase* source = head; source != nullptr; source = source->next())
      services += source->configData().size();
    // Every index must stay below kNone, which marks the end of a list.
    if (services >= kNone) return false;
    holders_.reserve(services);
    byName_.reserve(services);
    uint32_t position = 0;
    for (const KDomainConfigBase* source = head; source != nullptr;
         source = source->next(), ++position) {
      for (const auto& entry : source->configData()) {
        const auto at = static_cast<uint32_t>(holders_.size());
        const auto& servings = entry.second.servings;
        const auto serving = servings.find(kDefaultZoneGroup);
        holders_.push_back(Holder{&entry.second,
                                  serving != servings.end() ? &serving->second : nullptr,
                                  position, kNone});
        // A new name starts a list with this holder as both first and last. If sources 0 and 2
        // hold it at indices 3 and 9, holder 3 then links to 9 and last becomes 9.
        auto inserted = byName_.try_emplace(std::string_view(entry.first), Holders{at, at});
        if (inserted.second) continue;
        // Sources are taken in chain order, so each name's holders are too.
        holders_[inserted.first->second.last].next = at;
        inserted.first->second.last = at;
      }
    }
    return true;
  } catch (...) {
    clear();
    return false;
  }
}

void ChainIndex::clear() noexcept {
  byName_.clear();
  holders_.clear();
}

const DomainAddress* ChainIndex::find(size_t from, std::string_view name,
                                      const std::string& group) const {
  auto found = byName_.find(name);
  if (found == byName_.end()) return nullptr;
  const bool defaultGroup = isDefaultGroup(group);
  for (uint32_t at = found->second.first; at != kNone; at = holders_[at].next) {
    const Holder& holder = holders_[at];
    if (holder.position < from) continue;
    if (defaultGroup) {
      if (holder.defaultServing != nullptr) return holder.defaultServing;
      // A source that has the name but not the group does not end the search; a later one may
      // still answer.
      continue;
    }
    auto serving = holder.service->servings.find(group);
    if (serving != holder.service->servings.end()) return &serving->second;
  }
  return nullptr;
}

}  // namespace kdms
