// The integrity check of configuration files: none, an MD5 digest kept
// outside the file, or an RSA signature at the file's end. All functions
// keep their state in the call, never throw, and may run on any thread.
#pragma once

#include <string>

#include "integrity/signature_info.h"

namespace kdms {

// Mode 0 passes; mode 1 compares md5Hex of the whole content with
// info.expectedDigest (ASCII case ignored, nothing trimmed; an empty
// expectation fails); mode 2 verifies the last 512 characters as the
// signature over the upper-case md5Hex of everything before them, and on
// success cuts the content to the body, without the two separator
// characters and the signature. Any other mode fails. The content is
// changed only by a successful mode 2 check.
[[nodiscard]] bool checkSignature(const SignatureInfo& info, std::string& content);

// True when `signatureText` (hexadecimal, non-digits skipped) decodes to an
// RSASSA-PKCS1-v1_5 SHA-1 signature of `message` under the built-in public
// key. The key is assembled for this call and wiped before it returns.
bool verifyRsaSignature(const std::string& message, const std::string& signatureText);

// The same under the key given as the hex text of its DER X.509
// SubjectPublicKeyInfo. A key that does not decode or load gives false.
bool verifyRsaSignatureWithKey(const std::string& message, const std::string& signatureText,
                               const std::string& publicKeyHex);

}  // namespace kdms
