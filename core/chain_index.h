// ChainIndex: which sources of a chain hold each service name, in chain
// order, so that a lookup hashes the name once where a walk of the chain
// would look it up in every source's document.
//
// It points into the documents it was built from: it answers as the walk
// (KDomainConfigBase::findServing) would only while each source holds the
// document it held then. Built from the documents the sources will hold
// once their staged ones are committed (a committed document keeps its
// services where they are), so that the index and the documents can change
// for lookups in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain_config_base.h"
#include "core/domain_config_data.h"

namespace kdms {

class ChainIndex {
 public:
  ChainIndex() = default;
  ChainIndex(ChainIndex&&) = default;
  ChainIndex& operator=(ChainIndex&&) = default;
  ChainIndex(const ChainIndex&) = delete;
  ChainIndex& operator=(const ChainIndex&) = delete;

  // Indexes every source from `head` on (position 0 is `head`), each by
  // its latest document (configData(): the staged one while one waits).
  // False, leaving the index empty, when memory runs out.
  bool build(const KDomainConfigBase* head) noexcept;
  void clear() noexcept;

  // The serving for `group` of the first source at `from` or later whose
  // document holds `name` with one; null when none does.
  const DomainAddress* find(size_t from, std::string_view name, const std::string& group) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Holder {
    const DomainService* service;
    // Its serving for kDefaultZoneGroup, found once: most lookups ask
    // for that group.
    const DomainAddress* defaultServing;
    uint32_t position;  // of its source in the chain
    uint32_t next;      // the next holder of the same name, or kNone
  };
  // One name of the chain: a view of the name kept in a document, and its
  // holders' list. A slot whose `first` is kNone is free.
  struct Slot {
    const char* data;
    uint32_t size;
    uint32_t hash;  // the low half of the name's hash, compared first
    uint32_t first;
    uint32_t last;
  };

  // The slot of `name`, or the free slot where it would go.
  size_t slotOf(std::string_view name, size_t hash) const;

  // Open addressing with linear probing in one array (a power of two, at
  // least twice the names, so probes stay short): one allocation for the
  // whole index rather than one per name, and a lookup reads one line.
  std::vector<Slot> slots_;
  std::vector<Holder> holders_;
};

}  // namespace kdms
