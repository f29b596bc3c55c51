// The integrity check in every mode on any content: it never crashes, and
// it changes the content only by cutting a verified signature off.
//
// Input: one byte choosing the mode, one byte giving the length of the
// expected digest that follows it, then the content.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "integrity/md5_hex.h"
#include "integrity/signature_check.h"
#include "platform/text/ascii_case.h"

namespace {

// The three modes, and values no file may carry.
const int32_t kModes[] = {0, 1, 2, 3, -1, INT32_MIN, INT32_MAX};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t mode = kModes[data[0] % (sizeof(kModes) / sizeof(kModes[0]))];
  const size_t digestLength = data[1] % 41 < size - 2 ? data[1] % 41 : size - 2;
  const auto* text = reinterpret_cast<const char*>(data + 2);
  kdms::SignatureInfo info;
  info.mode = mode;
  info.expectedDigest.assign(text, digestLength);
  const std::string original(text + digestLength, size - 2 - digestLength);

  std::string content = original;
  const bool passed = kdms::checkSignature(info, content);
  switch (mode) {
    case 0:
      FUZZ_CHECK(passed && content == original);
      break;
    case 1:
      FUZZ_CHECK(content == original);
      FUZZ_CHECK(passed == (!info.expectedDigest.empty() &&
                            kdms::asciiUpper(info.expectedDigest) == kdms::asciiUpper(kdms::md5Hex(original))));
      {
        // The content's own digest, in either case, passes.
        kdms::SignatureInfo own;
        own.mode = 1;
        own.expectedDigest = kdms::asciiUpper(kdms::md5Hex(original));
        FUZZ_CHECK(kdms::checkSignature(own, content) && content == original);
      }
      break;
    case 2:
      if (passed) {
        FUZZ_CHECK(content.size() + 514 == original.size());
        FUZZ_CHECK(original.compare(0, content.size(), content) == 0);
      } else {
        FUZZ_CHECK(content == original);
      }
      break;
    default:
      FUZZ_CHECK(!passed && content == original);
  }
  return 0;
}
