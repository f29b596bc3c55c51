// Decryption of encrypted configuration files: AES-256 in ECB mode, carried
// as Base64 in which "+", "/" and "=" may be written "_", "-" and ".".
// The key is handed in; all state is local to the call; nothing throws.
#pragma once

#include <cstddef>
#include <string>

#include "integrity/cipher_key.h"

namespace kdms {

// The document text of an encrypted file's content under `key`, cut before
// its first zero byte; empty when anything fails, and always without a key.
std::string decryptConfigText(const std::string& content, const CipherKey& key);
// The same, decoded and decrypted in the content's own buffer, which the
// text then holds (with the content's capacity).
std::string decryptConfigText(std::string&& content, const CipherKey& key);

// Decodes standard Base64 (trailing "=" left out) into `out`, which holds at
// least `length` bytes; `out` may be `text` itself. Returns the number of bytes written, 0 for an empty
// text, a final group of a single character, or any byte above 127.
// Other characters outside the alphabet are not detected: they decode as 0
// bits, so the text fails later, at the padding or in the parser.
size_t base64Decode(const char* text, size_t length, unsigned char* out);

// Decrypts `length` bytes (a non-zero multiple of 16) into `out`, which
// holds `length` bytes and may be `cipher` itself. The last plaintext byte p tells how many bytes are
// padding; p above 16 fails, p of 0 removes nothing, the other padding
// bytes are not examined. False without a key.
bool aesDecryptBuffer(const CipherKey& key, const unsigned char* cipher, size_t length,
                      unsigned char* out, size_t& plainLength);

}  // namespace kdms
