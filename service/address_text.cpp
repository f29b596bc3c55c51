#include "service/address_text.h"

#include "platform/text/text_convert.h"

namespace kdms {
namespace {

int32_t defaultPort(const std::string& scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

}  // namespace

std::string composeUrl(const DomainAddress& address) {
  std::string url;
  if (!address.scheme.empty()) url.append(address.scheme).append("://");
  url.append(address.host);
  if (address.port >= 1 && address.port != defaultPort(address.scheme))
    url.append(":").append(std::to_string(address.port));
  url.append(address.path);
  return url;
}

std::string extractHost(const std::string& url) {
  std::string rest = url;
  size_t separator = rest.find("://");
  if (separator != std::string::npos) rest.erase(0, separator + 3);
  rest = rest.substr(0, rest.find('/'));
  return rest.substr(0, rest.find(':'));
}

bool splitUrl(const std::string& url, std::string& scheme, std::string& host, int32_t& port,
              std::string& path) {
  size_t separator = url.find("://");
  if (separator == std::string::npos) return false;
  scheme = url.substr(0, separator);

  size_t authorityBegin = separator + 3;
  size_t authorityEnd = url.find_first_of("/?", authorityBegin);
  std::string authority = url.substr(authorityBegin, authorityEnd == std::string::npos
                                                         ? std::string::npos
                                                         : authorityEnd - authorityBegin);
  size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = parseIntOrZero(authority.substr(colon + 1));
  } else {
    host = authority;
    port = 0;
  }

  if (authorityEnd != std::string::npos) {
    if (url[authorityEnd] == '/') {
      size_t query = url.find('?', authorityEnd);
      path = url.substr(authorityEnd,
                        query == std::string::npos ? std::string::npos : query - authorityEnd);
    } else {
      path.clear();
    }
  }
  return !host.empty();
}

DomainService makeServiceFromUrl(const std::string& name, const std::string& url) {
  if (name.empty()) return DomainService();
  DomainAddress address;
  if (!splitUrl(url, address.scheme, address.host, address.port, address.path))
    return DomainService();
  DomainService service;
  service.name = name;
  service.servings.emplace(kDefaultZoneGroup, address);
  return service;
}

}  // namespace kdms
