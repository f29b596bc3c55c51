#include "integrity/config_decrypt.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <utility>

namespace kdms {
namespace {

constexpr size_t kBlockSize = 16;
constexpr int kRefused = -1;

// The 6-bit value of each byte: the alphabet's characters their own, other
// ASCII characters 0, bytes above 127 kRefused. A table, since a large
// document decodes a hundred thousand characters. The file alphabet also
// takes "_" and "-" for "+" and "/".
struct Base64Values {
  signed char value[256];
  constexpr explicit Base64Values(bool fileAlphabet) : value() {
    for (int c = 128; c < 256; ++c) value[c] = kRefused;
    for (int i = 0; i < 26; ++i) {
      value['A' + i] = static_cast<signed char>(i);
      value['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(52 + i);
    value[static_cast<unsigned char>('+')] = 62;
    value[static_cast<unsigned char>('/')] = 63;
    if (fileAlphabet) {
      value[static_cast<unsigned char>('_')] = 62;
      value[static_cast<unsigned char>('-')] = 63;
    }
  }
};
constexpr Base64Values kStandardValues(false);
constexpr Base64Values kFileValues(true);

// Decodes `length` characters by `table` into `out` (which may be `text`:
// a group's bytes land before the group that follows); the trailing
// characters `isPadding` accepts are left out first.
template <typename IsPadding>
size_t decodeGroups(const char* text, size_t length, unsigned char* out, const Base64Values& table,
                    IsPadding isPadding) {
  if (text == nullptr || length == 0) return 0;
  while (length > 0 && isPadding(text[length - 1])) --length;
  // Valid Base64 never ends in a group of one character.
  if (length == 0 || length % 4 == 1) return 0;

  int values[4] = {};
  size_t written = 0;
  for (size_t start = 0; start < length; start += 4) {
    const size_t group = length - start < 4 ? length - start : 4;
    for (size_t i = 0; i < 4; ++i) {
      values[i] = 0;
      if (i >= group) continue;
      values[i] = table.value[static_cast<unsigned char>(text[start + i])];
      if (values[i] == kRefused) return 0;
    }
    out[written++] = static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4));
    if (group >= 3)
      out[written++] = static_cast<unsigned char>(((values[1] & 15) << 4) | (values[2] >> 2));
    if (group == 4)
      out[written++] = static_cast<unsigned char>(((values[2] & 3) << 6) | values[3]);
  }
  return written;
}

}  // namespace

size_t base64Decode(const char* text, size_t length, unsigned char* out) {
  return decodeGroups(text, length, out, kStandardValues, [](char c) { return c == '='; });
}

bool aesDecryptBuffer(const CipherKey& key, const unsigned char* cipher, size_t length,
                      unsigned char* out, size_t& plainLength) {
  if (!key.valid() || cipher == nullptr || length == 0 || length % kBlockSize != 0) return false;
  try {
    CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption decryption(key.data(), CipherKey::kSize);
    // Works on whole blocks and leaves the padding in `out`, so it is taken off by hand below.
    decryption.ProcessData(out, cipher, length);
  } catch (...) {
    return false;
  }
  const unsigned char padding = out[length - 1];
  // The length is at least 16 here, so the subtraction cannot wrap: 32 bytes ending in 5 leave 27.
  if (padding > kBlockSize) return false;
  plainLength = length - padding;
  return true;
}

std::string decryptConfigText(const std::string& content, const CipherKey& key) {
  return decryptConfigText(std::string(content), key);
}

std::string decryptConfigText(std::string&& content, const CipherKey& key) {
  std::string buffer = std::move(content);
  if (buffer.empty()) return std::string();
  // Every stage in the content's own buffer: decoded in place (the file
  // alphabet, "." also padding), decrypted in place, cut to the document.
  auto* bytes = reinterpret_cast<unsigned char*>(&buffer[0]);
  const size_t cipherLength = decodeGroups(buffer.data(), buffer.size(), bytes, kFileValues,
                                           [](char c) { return c == '=' || c == '.'; });
  size_t plainLength = 0;
  if (cipherLength == 0 || !aesDecryptBuffer(key, bytes, cipherLength, bytes, plainLength))
    return std::string();
  buffer.resize(plainLength);
  const size_t zero = buffer.find('\0');
  if (zero != std::string::npos) buffer.resize(zero);
  return buffer;
}

}  // namespace kdms
