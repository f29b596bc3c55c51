// Which integrity check a source's file must pass.
#pragma once

#include <cstdint>
#include <string>

namespace kdms {

struct SignatureInfo {
  // 0: no check; 1: MD5 digest against expectedDigest; 2: embedded RSA
  // signature; any other value fails every check.
  int32_t mode = 0;
  // Mode 1: hexadecimal MD5 of the whole content, either letter case.
  std::string expectedDigest;
};

}  // namespace kdms
