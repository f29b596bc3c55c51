// The text forms of an address on any text: splitting, composing and
// taking the host never crash, and composing what was split splits again
// into the same parts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "service/address_text.h"

namespace {

// The port a scheme implies; 0 for other schemes, which matches no written port since those start
// at 1.
int32_t defaultPort(const std::string& scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);

  const std::string host = kdms::extractHost(url);
  FUZZ_CHECK(host.size() <= url.size());
  FUZZ_CHECK(host.find('/') == std::string::npos && host.find(':') == std::string::npos);

  // The preset values reveal what splitUrl wrote: without "://" in the text, all four must
  // survive.
  kdms::DomainAddress address;
  address.scheme = "untouched";
  address.host = "untouched";
  address.path = "untouched";
  address.port = -7;
  const bool split = kdms::splitUrl(url, address.scheme, address.host, address.port, address.path);
  if (url.find("://") == std::string::npos) {
    FUZZ_CHECK(!split);
    FUZZ_CHECK(address.scheme == "untouched" && address.host == "untouched" &&
               address.path == "untouched" && address.port == -7);
    FUZZ_CHECK(kdms::makeServiceFromUrl("svc", url).empty());
    return 0;
  }
  // A failed split must still have replaced the preset host with an empty one, since "untouched"
  // would count as a host here.
  FUZZ_CHECK(split == !address.host.empty());
  FUZZ_CHECK(address.host.find_first_of("/?:") == std::string::npos);
  FUZZ_CHECK(address.scheme.find("://") == std::string::npos);
  // Cleared so that the preset text is not composed into the URL below as if it were a path.
  if (address.path == "untouched") address.path.clear();  // the authority ran to the end
  FUZZ_CHECK(address.path.empty() || (address.path[0] == '/' &&
                                      address.path.find('?') == std::string::npos));

  const kdms::DomainService service = kdms::makeServiceFromUrl("svc", url);
  FUZZ_CHECK(service.empty() == !split);
  if (!split || address.scheme.empty()) return 0;

  const std::string composed = kdms::composeUrl(address);
  FUZZ_CHECK(kdms::extractHost(composed) == address.host);
  kdms::DomainAddress again;
  FUZZ_CHECK(kdms::splitUrl(composed, again.scheme, again.host, again.port, again.path));
  FUZZ_CHECK(again.scheme == address.scheme && again.host == address.host &&
             again.path == address.path);
  // With "https", port 443 is left out of the composed URL and reads back as 0, while 8443 is
  // written and reads back as 8443. A port below 1 is not written either, so it also comes back as
  // 0.
  const bool portWritten = address.port >= 1 && address.port != defaultPort(address.scheme);
  FUZZ_CHECK(again.port == (portWritten ? address.port : 0));
  return 0;
}
