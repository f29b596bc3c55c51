#include "integrity/signing_key.h"

#include <cryptopp/misc.h>

#include <utility>

#include "integrity/signing_key_shares.h"

namespace kdms {

AssembledKeyText::AssembledKeyText(AssembledKeyText&& other) noexcept
    : text_(std::move(other.text_)) {
  other.wipe();
  other.text_.clear();
}

AssembledKeyText& AssembledKeyText::operator=(AssembledKeyText&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
    other.text_.clear();
  }
  return *this;
}

void AssembledKeyText::wipe() {
  // Volatile stores: a plain memset before the buffer is freed may be
  // optimised away.
  if (!text_.empty())
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(&text_[0]), text_.size());
}

AssembledKeyText assembleSigningKeyText() {
  // Sized first, so that no reallocation leaves an unwiped copy behind.
  std::string text(signingkey::kTextLength, '\0');
  for (size_t i = 0; i < signingkey::kTextLength; ++i)
    text[i] = static_cast<char>(signingkey::kMaskShare[i] ^ signingkey::kKeyShare[i]);
  return AssembledKeyText(std::move(text));
}

}  // namespace kdms
