#include "core/chain_index.h"

namespace kdms {

bool ChainIndex::build(const KDomainConfigBase* head) noexcept {
  clear();
  try {
    size_t services = 0;
    for (const KDomainConfigBase* source = head; source != nullptr; source = source->next())
      services += source->configData().size();
    if (services >= kNone) return false;
    holders_.reserve(services);
    byName_.reserve(services);
    uint32_t position = 0;
    for (const KDomainConfigBase* source = head; source != nullptr;
         source = source->next(), ++position) {
      for (const auto& entry : source->configData()) {
        const auto at = static_cast<uint32_t>(holders_.size());
        holders_.push_back(Holder{&entry.second, position, kNone});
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
  for (uint32_t at = found->second.first; at != kNone; at = holders_[at].next) {
    const Holder& holder = holders_[at];
    if (holder.position < from) continue;
    auto serving = holder.service->servings.find(group);
    if (serving != holder.service->servings.end()) return &serving->second;
  }
  return nullptr;
}

}  // namespace kdms
