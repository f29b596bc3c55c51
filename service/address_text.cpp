/*
 * Converts between a DomainAddress and its URL text by looking for separators only. Composing
 * takes two passes: one measures the text, the other writes it, and both derive the port from the
 * same PortText rule so that their lengths agree. In the other direction, one path cuts out just
 * the host as a view, while splitUrl yields all the parts and feeds makeServiceFromUrl. The
 * functions share no state.
 */
#include "service/address_text.h"

#include <charconv>
#include <cstring>

#include "platform/text/text_convert.h"

namespace kdms {
namespace {

// The 0 for other schemes never equals a port of 1 or more, so their port is always written out;
// "HTTPS" with 443 keeps ":443".
int32_t defaultPort(const std::string& scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

// The port as written into a URL: its decimal digits, or nothing.
struct PortText {
  // Enough for the ten digits of the largest int32_t; the contents are set only when size is not
  // 0, and no NUL follows them.
  char digits[12];
  size_t size = 0;

  explicit PortText(const DomainAddress& address) {
    if (address.port < 1 || address.port == defaultPort(address.scheme)) return;
    size = static_cast<size_t>(
        std::to_chars(digits, digits + sizeof digits, address.port).ptr - digits);
  }
};

char* append(char* out, const char* text, size_t size) {
  std::memcpy(out, text, size);
  return out + size;
}

}  // namespace

size_t composedUrlSize(const DomainAddress& address) {
  const PortText port(address);
  // The 3 is for "://" and the 1 for ":"; https, a.com, 8443 and /v1 give 8 + 5 + 5 + 3 = 21. Any
  // change here must be matched in writeComposedUrl, which checks no bounds.
  return (address.scheme.empty() ? 0 : address.scheme.size() + 3) + address.host.size() +
         (port.size == 0 ? 0 : port.size + 1) + address.path.size();
}

void writeComposedUrl(const DomainAddress& address, char* out) {
  if (!address.scheme.empty()) {
    out = append(out, address.scheme.data(), address.scheme.size());
    out = append(out, "://", 3);
  }
  out = append(out, address.host.data(), address.host.size());
  const PortText port(address);
  if (port.size != 0) {
    out = append(out, ":", 1);
    out = append(out, port.digits, port.size);
  }
  append(out, address.path.data(), address.path.size());
}

std::string composeUrl(const DomainAddress& address) {
  std::string url(composedUrlSize(address), '\0');
  if (!url.empty()) writeComposedUrl(address, &url[0]);
  return url;
}

// The result points into the caller's text, so it must not outlive it.
std::string_view hostOfUrl(std::string_view url) {
  const size_t separator = url.find("://");
  if (separator != std::string_view::npos) url.remove_prefix(separator + 3);
  // Without a "/", find gives npos and substr keeps everything. Cutting here first keeps a ":" in
  // the path out of the next search.
  url = url.substr(0, url.find('/'));
  return url.substr(0, url.find(':'));
}

std::string extractHost(const std::string& url) { return std::string(hostOfUrl(url)); }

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
    // 0 is below the range PortText writes, so composing the address again adds no port.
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
