#include "core/domain_config_data.h"

namespace kdms {

const char kDefaultZoneGroup[] = "DEFAULT";

namespace {

// Above what libstdc++'s first insert into an empty map sizes its buckets
// for (eleven entries), so that it sizes none.
constexpr float kOneBucketLoadFactor = 64.0f;

}  // namespace

ServingsFill::ServingsFill(std::unordered_map<std::string, DomainAddress>& servings, size_t count)
    : servings_(servings), loadFactor_(servings.max_load_factor()) {
  if (count == 1) servings_.max_load_factor(kOneBucketLoadFactor);
}

ServingsFill::~ServingsFill() { servings_.max_load_factor(loadFactor_); }

}  // namespace kdms
