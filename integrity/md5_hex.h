// MD5 digests as configuration files are checked and named by them.
#pragma once

#include <string>

namespace kdms {

// The MD5 digest of `bytes` as 32 lower-case hexadecimal characters.
// Never throws; empty only if the digest cannot be computed at all.
std::string md5Hex(const std::string& bytes);

}  // namespace kdms
