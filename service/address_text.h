// The text forms of a DomainAddress: plain text operations, with no
// percent-decoding, case folding or validation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/domain_config_data.h"

namespace kdms {

// scheme "://" (when there is a scheme), host, ":" port (when 1 or more and
// not the default of the exact scheme "https" or "http"), path unchanged.
std::string composeUrl(const DomainAddress& address);
// The same text written to `out`, which has room for composedUrlSize
// bytes; no NUL is written. For answers built without a copy.
size_t composedUrlSize(const DomainAddress& address);
void writeComposedUrl(const DomainAddress& address, char* out);

// The text after the first "://" (or all of it), cut before the first "/"
// and then before the first ":".
std::string extractHost(const std::string& url);
// The same part, in place.
std::string_view hostOfUrl(std::string_view url);

// Splits at the first "://" and the end of the authority (first "/" or "?").
// False, with nothing written, when there is no "://"; otherwise the parts
// found are written and the result says whether the host is non-empty.
// `path` is left as passed when the authority runs to the end of `url`.
bool splitUrl(const std::string& url, std::string& scheme, std::string& host, int32_t& port,
              std::string& path);

// A service named `name` whose only serving, "DEFAULT", is the address of
// `url`; the empty service for an empty name or a URL without host.
DomainService makeServiceFromUrl(const std::string& name, const std::string& url);

}  // namespace kdms
