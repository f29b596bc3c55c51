/*
 * Builds a hash table from service names to the documents holding them, and answers lookups from
 * it. build() counts the services first so that both arrays are sized once, then appends one
 * holder per service and threads the holders of one name into a list. find() hashes the name,
 * takes its slot and follows that list to the first serving that fits. Lists link by index into
 * holders_, and slotOf() serves both sides.
 */
#include "core/chain_index.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace kdms {
namespace {

// Asked at every lookup: the length is compared first, with no strlen.
bool isDefaultGroup(const std::string& group) {
  static const size_t length = std::strlen(kDefaultZoneGroup);
  return group.size() == length && group.compare(0, length, kDefaultZoneGroup) == 0;
}

}  // namespace

size_t ChainIndex::slotOf(std::string_view name, size_t hash) const {
  // Masking stands in for a modulo only because the size is a power of two; callers must not come
  // here with no slots.
  const size_t mask = slots_.size() - 1;
  const auto low = static_cast<uint32_t>(hash);
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    // At least half the slots stay free, so a probe always meets one and the loop ends.
    if (slot.first == kNone) return at;
    if (slot.hash == low && std::string_view(slot.data, slot.size) == name) return at;
  }
}

bool ChainIndex::build(const KDomainConfigBase* head) noexcept {
  clear();
  try {
    size_t services = 0;
    for (const KDomainConfigBase* source = head; source != nullptr; source = source->next())
      services += source->configData().size();
    // Positions are 32 bits, and the slots must fit the address space
    // (a 32-bit one too) with room to double.
    if (services >= kNone / 2 || services > SIZE_MAX / (4 * sizeof(Slot))) return false;
    // Five services give 16 slots: 8 is below 10, so it doubles once.
    size_t capacity = 8;
    while (capacity < 2 * services) capacity *= 2;
    slots_.assign(capacity, Slot{nullptr, 0, 0, kNone, kNone});
    holders_.reserve(services);
    const std::hash<std::string_view> hashOf;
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
        const std::string_view name(entry.first);
        const size_t hash = hashOf(name);
        Slot& slot = slots_[slotOf(name, hash)];
        if (slot.first == kNone) {
          slot = Slot{name.data(), static_cast<uint32_t>(name.size()),
                      static_cast<uint32_t>(hash), at, at};
          continue;
        }
        // Sources are taken in chain order, so each name's holders are too.
        holders_[slot.last].next = at;
        slot.last = at;
      }
    }
    return true;
  } catch (...) {
    clear();
    return false;
  }
}

void ChainIndex::clear() noexcept {
  slots_.clear();
  holders_.clear();
}

const DomainAddress* ChainIndex::find(size_t from, std::string_view name,
                                      const std::string& group) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slotOf(name, std::hash<std::string_view>()(name))];
  if (slot.first == kNone) return nullptr;
  const bool defaultGroup = isDefaultGroup(group);
  for (uint32_t at = slot.first; at != kNone; at = holders_[at].next) {
    const Holder& holder = holders_[at];
    // A list runs in rising position, so holders before `from` are passed over until the first
    // eligible one.
    if (holder.position < from) continue;
    if (defaultGroup) {
      if (holder.defaultServing != nullptr) return holder.defaultServing;
      continue;
    }
    // A holder without this group does not end the search; a later source may have it.
    auto serving = holder.service->servings.find(group);
    if (serving != holder.service->servings.end()) return &serving->second;
  }
  return nullptr;
}

}  // namespace kdms
