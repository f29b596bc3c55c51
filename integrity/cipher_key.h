// The AES-256 key of encrypted configuration files. It is a setting of the
// deployment, never a constant of the code: its text is 64 hexadecimal
// digits, read by the caller (core/cipher_key_file.h) and handed in.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kdms {

// 32 key bytes, or none. Overwrites its bytes with zeros when it goes.
// Move-only, so that the key is never copied by accident.
class CipherKey {
 public:
  static constexpr size_t kSize = 32;

  CipherKey() = default;  // no key
  ~CipherKey();
  CipherKey(CipherKey&& other) noexcept;
  CipherKey& operator=(CipherKey&& other) noexcept;
  CipherKey(const CipherKey&) = delete;
  CipherKey& operator=(const CipherKey&) = delete;

  // Exactly 64 hexadecimal digits (either case), optionally followed by one
  // line feed; anything else gives no key.
  static CipherKey fromText(const std::string& text);

  bool valid() const { return valid_; }
  // kSize bytes; all zero when there is no key.
  const unsigned char* data() const { return bytes_.data(); }

 private:
  void wipe();

  std::array<unsigned char, kSize> bytes_{};
  bool valid_ = false;
};

// Overwrites a text that held key digits with zeros, then empties it.
void wipeText(std::string& text);

}  // namespace kdms
