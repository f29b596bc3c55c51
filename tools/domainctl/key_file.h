// Reading a cipher key file with a reason when it gives no key: missing,
// unreadable or malformed, each with what to do. No message holds a key.
#pragma once

#include <string>

#include "integrity/cipher_key.h"

namespace domainctl {

// Reads the key file at `path` (the library's form, UTF-8) into `key`.
// False, with `why` saying what is wrong and what to do (naming another
// file with --key among it), when it gives no key.
bool readKeyFile(const std::string& path, kdms::CipherKey& key, std::string& why);

// Why the library has no cipher key, with what to do; empty when its key
// file holds one. For the commands that read as the library does, which
// take no other key.
std::string libraryKeyProblem();

// The program folder's "domaincfg.key" in the library's form; empty when no
// program folder is known.
std::string programFolderKeyPath();

}  // namespace domainctl
