/*
 * Decides whether a configuration file's content passes the check its SignatureInfo asks for.
 * checkSignature picks the check by mode; both real checks start from md5Hex, one comparing the
 * digest with an expected text, the other verifying an RSA signature over it. The RSA path
 * assembles the built-in key, then hands it on as hex text.
 */
#include "integrity/signature_check.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "integrity/md5_hex.h"
#include "integrity/signing_key.h"
#include "platform/text/ascii_case.h"

namespace kdms {
namespace {

// Separator (line feed and ";") plus 512 hexadecimal signature characters.
constexpr size_t kSignatureChars = 512;
constexpr size_t kSeparatorChars = 2;

bool checkDigest(const SignatureInfo& info, const std::string& content) {
  // md5Hex returns an empty text on failure, which would otherwise equal an empty expectation.
  if (info.expectedDigest.empty()) return false;
  return asciiLower(md5Hex(content)) == asciiLower(info.expectedDigest);
}

bool checkEmbeddedSignature(std::string& content) {
  if (content.size() < kSeparatorChars + kSignatureChars) return false;
  const size_t signedLength = content.size() - kSignatureChars;
  // The signature covers the upper-case spelling of the digest, while md5Hex gives lower case.
  const std::string message = asciiUpper(md5Hex(content.substr(0, signedLength)));
  if (!verifyRsaSignature(message, content.substr(signedLength))) return false;
  // The separator counts as signed data, so it is cut only now: 1000 characters have 488 signed
  // ones and leave a body of 486.
  content.resize(signedLength - kSeparatorChars);
  return true;
}

}  // namespace

bool checkSignature(const SignatureInfo& info, std::string& content) {
  switch (info.mode) {
    case 0:
      return true;
    case 1:
      return checkDigest(info, content);
    case 2:
      return checkEmbeddedSignature(content);
    default:
      return false;
  }
}

bool verifyRsaSignature(const std::string& message, const std::string& signatureText) {
  AssembledKeyText key = assembleSigningKeyText();
  const bool verified = verifyRsaSignatureWithKey(message, signatureText, key.text());
  key.wipe();
  return verified;
}

bool verifyRsaSignatureWithKey(const std::string& message, const std::string& signatureText,
                               const std::string& publicKeyHex) {
  using Verifier = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Verifier;
  try {
    CryptoPP::StringSource keySource(publicKeyHex, true, new CryptoPP::HexDecoder);
    Verifier verifier(keySource);

    std::string signature;
    CryptoPP::StringSource(signatureText, true,
                           new CryptoPP::HexDecoder(new CryptoPP::StringSink(signature)));
    // The filter below splits signature from message by this length alone, so another length would
    // shift the boundary between them.
    if (signature.size() != verifier.SignatureLength()) return false;

    bool verified = false;
    // PUT_RESULT makes the filter write its verdict into `verified`, which stays false if nothing
    // arrives.
    CryptoPP::StringSource(
        signature + message, true,
        new CryptoPP::SignatureVerificationFilter(
            verifier,
            new CryptoPP::ArraySink(reinterpret_cast<CryptoPP::byte*>(&verified),
                                    sizeof(verified)),
            CryptoPP::SignatureVerificationFilter::SIGNATURE_AT_BEGIN |
                CryptoPP::SignatureVerificationFilter::PUT_RESULT));
    return verified;
  } catch (...) {
    // Crypto++ reports a malformed key or a failed decoding by throwing.
    return false;
  }
}

}  // namespace kdms
