/*
 * Computes an MD5 digest as lower-case hexadecimal text through a Crypto++ filter chain.
 */
#include "integrity/md5_hex.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

namespace kdms {

std::string md5Hex(const std::string& bytes) {
  try {
    std::string digest;
    CryptoPP::Weak1::MD5 hash;
    // `true` pumps all input through during construction, so `digest` is complete afterwards.
    CryptoPP::StringSource source(
        bytes, true,
        new CryptoPP::HashFilter(
            hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), false)));
    return digest;
  } catch (...) {
    return std::string();
  }
}

}  // namespace kdms
