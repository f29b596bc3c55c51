// The in-memory model of one configuration document. All texts are UTF-8
// and every name is compared exactly, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kdms {

// The zone group asked for when a caller names none.
extern const char kDefaultZoneGroup[];  // "DEFAULT"

// Where a service is reached. A port of 0 or less means no port.
struct DomainAddress {
  std::string scheme;
  std::string host;
  std::string path;
  int32_t port = 0;

  bool operator==(const DomainAddress& other) const {
    return port == other.port && scheme == other.scheme && host == other.host &&
           path == other.path;
  }
  bool operator!=(const DomainAddress& other) const { return !(*this == other); }
};

// A service with one address per zone group. The empty service (no name, no
// serving) stands for a failed lookup.
struct DomainService {
  std::string name;
  std::unordered_map<std::string, DomainAddress> servings;

  bool empty() const { return name.empty() && servings.empty(); }
};

// A document: services by name; each service's name equals its key.
using DomainConfigData = std::unordered_map<std::string, DomainService>;

// While it lives, an empty servings map that is to take `count` entries
// takes one (most services have one) into the map's own bucket, where the
// C++ library's first insert would allocate buckets for a dozen; any other
// count leaves the map to grow as usual. The map's usual load factor is
// back when it ends.
class ServingsFill {
 public:
  ServingsFill(std::unordered_map<std::string, DomainAddress>& servings, size_t count);
  ~ServingsFill();
  ServingsFill(const ServingsFill&) = delete;
  ServingsFill& operator=(const ServingsFill&) = delete;

 private:
  std::unordered_map<std::string, DomainAddress>& servings_;
  float loadFactor_;
};

}  // namespace kdms
