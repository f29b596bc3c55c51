// Producing signed and encrypted configuration files in tests, on Crypto++
// directly (not through the library or domainctl), with the development
// keys of tests/fixtures.
#pragma once

#include <string>

#include "tests/support/program_folder.h"

namespace testsupport {

// tests/fixtures paths.
std::string fixturePath(const std::string& name);

// The development cipher key (tests/fixtures/development_domaincfg.key) as
// 64 hexadecimal digits; the test program folder holds it as domaincfg.key.
std::string developmentCipherKeyHex();
// Copies that key file into `folder` as its "domaincfg.key".
void addDevelopmentKey(ProgramFolder& folder);
// The development signing key's public half as hex.
std::string developmentPublicKeyHex();
// Whether the build's signing key is the development key; tests of files
// signed with its private half only make sense then.
bool buildUsesDevelopmentSigningKey();

// The bit length of the RSA public key given as the hex text of its DER
// SubjectPublicKeyInfo; 0 when it does not load.
unsigned rsaPublicKeyBits(const std::string& publicKeyHex);

// AES-256-ECB of `plain` (a whole number of 16-byte blocks, no padding
// added) under the key `keyHex`, as standard Base64 without line breaks.
std::string encryptBlocks(const std::string& plain, const std::string& keyHex);
// `document` padded as the writers pad it, then encryptBlocks.
std::string encryptDocument(const std::string& document, const std::string& keyHex);
// "+", "/" and "=" written as "_", "-" and ".".
std::string urlSafe(std::string base64);

// The development private key in DER (the fixture holds it as PEM).
std::string developmentPrivateKeyDer();

// RSASSA-PKCS1-v1_5 SHA-1 signature of `message` under the development
// private key, as 512 lower-case hexadecimal characters.
std::string signHex(const std::string& message);
// `body` followed by the separator "\n;" and the signature over the
// upper-case MD5 text of body and separator.
std::string signedFile(const std::string& body);

}  // namespace testsupport
