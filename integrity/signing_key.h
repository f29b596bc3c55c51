// The public key configuration files are signed against, assembled on
// demand from its obfuscated form in the binary.
#pragma once

#include <string>
#include <utility>

namespace kdms {

// Owns one assembled copy of the key's hex text and overwrites it with
// zero bytes when it goes (or on wipe()). Move-only, so that exactly one
// owner wipes each copy.
class AssembledKeyText {
 public:
  AssembledKeyText() = default;
  explicit AssembledKeyText(std::string text) : text_(std::move(text)) {}
  ~AssembledKeyText() { wipe(); }

  AssembledKeyText(AssembledKeyText&& other) noexcept;
  AssembledKeyText& operator=(AssembledKeyText&& other) noexcept;
  AssembledKeyText(const AssembledKeyText&) = delete;
  AssembledKeyText& operator=(const AssembledKeyText&) = delete;

  const std::string& text() const { return text_; }
  // Zeroes every byte of the text; the length stays.
  void wipe();

 private:
  std::string text_;
};

// The hex text of the built-in key's DER X.509 SubjectPublicKeyInfo,
// assembled anew at every call.
AssembledKeyText assembleSigningKeyText();

}  // namespace kdms
