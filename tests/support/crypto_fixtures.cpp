/*
 * Builds encrypted and signed configuration texts by running strings through Crypto++ filter
 * chains, with keys read from the fixture folder below DSVC_SOURCE_DIR. encryptDocument pads its
 * text and hands it to encryptBlocks; signedFile hashes its text and hands the digest to signHex,
 * which loads the private key through developmentPrivateKeyDer. No state is kept between calls, so
 * a fixture is read again each time it is needed.
 */
#include "tests/support/crypto_fixtures.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string hexDecode(const std::string& hex) {
  std::string bytes;
  // The source owns the filters made with new and deletes them. Its true argument pumps the whole
  // input during construction, so bytes is complete once this statement ends.
  CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
  return bytes;
}

}  // namespace

std::string fixturePath(const std::string& name) {
  return std::string(DSVC_SOURCE_DIR) + "/tests/fixtures/" + name;
}

void addDevelopmentKey(ProgramFolder& folder) {
  folder.add(fixturePath("development_domaincfg.key"), "domaincfg.key");
}

std::string developmentCipherKeyHex() {
  return firstLine(readFile(fixturePath("development_domaincfg.key")));
}

std::string developmentPublicKeyHex() {
  return firstLine(readFile(fixturePath("development_signing_public_key.hex")));
}

bool buildUsesDevelopmentSigningKey() {
#ifdef DSVC_SIGNING_KEY_IS_DEVELOPMENT
  return true;
#else
  return false;
#endif
}

unsigned rsaPublicKeyBits(const std::string& publicKeyHex) {
  try {
    CryptoPP::StringSource source(publicKeyHex, true, new CryptoPP::HexDecoder);
    CryptoPP::RSA::PublicKey key;
    key.Load(source);
    return key.GetModulus().BitCount();
  } catch (const CryptoPP::Exception&) {
    // Load throws on input that is not a DER public key.
    return 0;
  }
}

std::string encryptBlocks(const std::string& plain, const std::string& keyHex) {
  const std::string key = hexDecode(keyHex);
  CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption encryption(
      reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
  std::string cipher;
  // NO_PADDING makes Crypto++ throw when plain is not a whole number of 16-byte blocks.
  CryptoPP::StringSource(plain, true,
                         new CryptoPP::StreamTransformationFilter(
                             encryption, new CryptoPP::StringSink(cipher),
                             CryptoPP::StreamTransformationFilter::NO_PADDING));
  std::string text;
  CryptoPP::StringSource(cipher, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

std::string encryptDocument(const std::string& document, const std::string& keyHex) {
  // From 1 to 16 bytes, each holding the count: a document of 30 bytes gains two of value 2, and
  // one of 32 gains a full block of value 16.
  const size_t padding = 16 - document.size() % 16;
  return encryptBlocks(document + std::string(padding, static_cast<char>(padding)), keyHex);
}

std::string urlSafe(std::string base64) {
  for (char& c : base64) {
    // Not the URL-safe alphabet of RFC 4648, which maps '+' to '-' and '/' to '_'; a decoder for
    // that one would swap the two.
    if (c == '+') c = '_';
    else if (c == '/') c = '-';
    else if (c == '=') c = '.';
  }
  return base64;
}

std::string developmentPrivateKeyDer() {
  std::string der;
  const std::string pem = readFile(fixturePath("development_signing_private_key.pem"));
  // The Base64 body lies between the header line and the footer; the decoder skips its line
  // breaks.
  const size_t begin = pem.find('\n') + 1;
  const size_t end = pem.find("-----END");
  CryptoPP::StringSource(pem.substr(begin, end - begin), true,
                         new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
  return der;
}

std::string signHex(const std::string& message) {
  CryptoPP::StringSource keySource(developmentPrivateKeyDer(), true);
  CryptoPP::RSA::PrivateKey key;
  key.Load(keySource);
  CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer signer(key);
  CryptoPP::AutoSeededRandomPool rng;
  std::string hex;
  CryptoPP::StringSource(
      message, true,
      new CryptoPP::SignerFilter(
          rng, signer,
          new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
  return hex;
}

std::string signedFile(const std::string& body) {
  const std::string signedPart = body + "\n;";
  std::string digest;
  CryptoPP::Weak1::MD5 md5;
  CryptoPP::StringSource(signedPart, true,
                         new CryptoPP::HashFilter(
                             md5, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest))));
  // What gets signed is the digest's 32 hexadecimal characters, not its 16 raw bytes, so their
  // case matters.
  return signedPart + signHex(digest);  // HexEncoder writes upper case by default
}

}  // namespace testsupport
