// Decryption of any file content under the development key, and the Base64
// decoder into a buffer of exactly the promised size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "integrity/config_decrypt.h"

namespace {

// DSVC_DEVELOPMENT_CIPHER_KEY: tests/fixtures/development_domaincfg.key, put
// in by the build.
const kdms::CipherKey& developmentKey() {
  static const kdms::CipherKey key = kdms::CipherKey::fromText(DSVC_DEVELOPMENT_CIPHER_KEY);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);

  // Exactly `size` bytes, so that a write past them is seen.
  std::unique_ptr<unsigned char[]> out(new unsigned char[size > 0 ? size : 1]);
  const size_t written = kdms::base64Decode(content.data(), size, out.get());
  FUZZ_CHECK(written <= size / 4 * 3 + 2);

  FUZZ_CHECK(developmentKey().valid());
  const std::string document = kdms::decryptConfigText(content, developmentKey());
  FUZZ_CHECK(document.size() <= size);
  FUZZ_CHECK(document.find('\0') == std::string::npos);
  FUZZ_CHECK(kdms::decryptConfigText(content, kdms::CipherKey()).empty());
  return 0;
}
