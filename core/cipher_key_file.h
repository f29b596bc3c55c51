// Where the deployment's AES-256 key of encrypted configuration files is
// kept: 64 hexadecimal digits in the file "domaincfg.key" of the suite's
// program folder, the same file the writers of configuration files use.
// The key itself (integrity/cipher_key.h) is handed to the decryption.
#pragma once

#include "integrity/cipher_key.h"
#include "platform/text/wide_string.h"

namespace kdms {

// Reads a key file as configuration files are read (text mode, full
// sharing, regular files only). A missing, unreadable or malformed file
// gives no key.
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
