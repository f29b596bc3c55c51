/*
 * Turns hexadecimal key text on disk into a CipherKey and keeps one such key for the process.
 * configCipherKey builds the path, reads the file and parses it on first use. A missing root or
 * file, or malformed text, ends in a key whose valid() is false.
 */
#include "integrity/cipher_key.h"

#include <cryptopp/misc.h>

#include <cstdio>

#include "platform/handles/scoped_file.h"
#include "platform/paths/install_paths.h"

namespace kdms {
namespace {

// 64 digits and a line feed; one byte more tells a longer file apart.
constexpr size_t kLongestKeyText = 2 * CipherKey::kSize + 1;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

CipherKey::~CipherKey() { wipe(); }

CipherKey::CipherKey(CipherKey&& other) noexcept : bytes_(other.bytes_), valid_(other.valid_) {
  // Copying the array leaves the source's bytes in place, so they are wiped to keep a single
  // holder of the key.
  other.wipe();
}

CipherKey& CipherKey::operator=(CipherKey&& other) noexcept {
  // Without this test a self-move would wipe the key it is meant to keep.
  if (this != &other) {
    bytes_ = other.bytes_;
    valid_ = other.valid_;
    other.wipe();
  }
  return *this;
}

void CipherKey::wipe() {
  CryptoPP::SecureWipeBuffer(bytes_.data(), bytes_.size());
  valid_ = false;
}

CipherKey CipherKey::fromText(const std::string& text) {
  CipherKey key;
  size_t digits = text.size();
  if (digits == 2 * kSize + 1 && text.back() == '\n') --digits;
  if (digits != 2 * kSize) return key;
  for (size_t i = 0; i < kSize; ++i) {
    const int high = hexValue(text[2 * i]);
    const int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      // Clears the bytes decoded before the bad digit, since data() promises zeros when there is
      // no key.
      key.wipe();
      return key;
    }
    // The digits "2F" give 2 * 16 + 15 = 47.
    key.bytes_[i] = static_cast<unsigned char>(high * 16 + low);
  }
  key.valid_ = true;
  return key;
}

CipherKey readCipherKeyFile(const WString& path) {
  if (path.empty()) return CipherKey();
  // Text mode reads a carriage return and line feed as one line feed, so such a line end still
  // passes fromText.
  ScopedFile file(_wfsopen(path.c_str(), WIDE("r"), _SH_DENYNO));
  if (!file) return CipherKey();
  // A longer file fills all 66 characters, a length that fromText refuses.
  std::string text(kLongestKeyText + 1, '\0');
  const size_t read = std::fread(&text[0], 1, text.size(), file.get());
  const bool failed = std::ferror(file.get()) != 0;
  text.resize(read);
  CipherKey key = failed ? CipherKey() : CipherKey::fromText(text);
  if (!text.empty())
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(&text[0]), text.size());
  return key;
}

WString cipherKeyFilePath() {
  const WString root = findInstallRoot();
  if (root.empty()) return WString();
  return root + WIDE("\\domaincfg.key");
}

// The file is read once: a later change to it, or a first read without a key, holds until the
// process ends.
const CipherKey& configCipherKey() {
  // Deliberately never destroyed: change callbacks on pool threads may
  // still decrypt with it while the process ends.
  static const CipherKey* const key = new CipherKey(readCipherKeyFile(cipherKeyFilePath()));
  return *key;
}

}  // namespace kdms
