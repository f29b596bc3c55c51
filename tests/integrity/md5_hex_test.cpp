// MD5 texts: lower-case hex of RFC 1321's digests, over any bytes.
#include <gtest/gtest.h>

#include "integrity/md5_hex.h"

namespace kdms {
namespace {

TEST(Md5Hex, GivesTheRfc1321DigestsInLowerCaseHex) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Zero bytes are content like any other.
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
  };
  for (const Case& c : cases) EXPECT_EQ(md5Hex(c.input), c.digest) << "input of " << c.input.size();
}

}  // namespace
}  // namespace kdms
