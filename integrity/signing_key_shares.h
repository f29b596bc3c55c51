// The built-in signing public key as the build stores it: the hex text of
// its DER form split into two shares of kTextLength bytes whose XOR is the
// text. Generated from the DOMAINSVC_SIGNING_PUBLIC_KEY build setting.
#pragma once

#include <cstddef>

namespace kdms {
namespace signingkey {

extern const unsigned char kMaskShare[];
extern const unsigned char kKeyShare[];
extern const size_t kTextLength;

}  // namespace signingkey
}  // namespace kdms
