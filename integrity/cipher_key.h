// The AES-256 key of encrypted configuration files. It is a setting of the
// deployment, never a constant of the code: 64 hexadecimal digits in the
// file "domaincfg.key" of the suite's program folder, the same file the
// writers of configuration files use.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/text/wide_string.h"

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

// Reads a key file (text mode, full sharing). A missing, unreadable or
// malformed file gives no key.
CipherKey readCipherKeyFile(const WString& path);

// "domaincfg.key" in the suite's program folder; empty when the folder is
// not known.
WString cipherKeyFilePath();

// The key of this deployment, read from cipherKeyFilePath() at the first
// call in the process (thread-safe) and kept until the process ends; a key
// file that appears or changes later is not seen. Without a valid key every
// encrypted file is refused.
const CipherKey& configCipherKey();

}  // namespace kdms
