/*
 * Reads a cipher key and, when none comes back, looks at the file again to tell the causes apart.
 * readKeyFile tests existence first and readability second, so what remains is a file that reads
 * but holds no valid key.
 */
#include "tools/domainctl/key_file.h"

#include <cryptopp/misc.h>

#include <filesystem>
#include <system_error>

#include "core/cipher_key_file.h"
#include "core/config_file_reader.h"
#include "platform/text/text_convert.h"
#include "tools/domainctl/shown_path.h"

namespace domainctl {
namespace {

// Whether the whole file reads; what it held is wiped, as it may be close
// to a key.
bool readable(const std::string& path) {
  std::string content;
  const bool read = kdms::readConfigFile(path, content);
  // The wipe does not depend on `read`, so whatever a failed read left behind goes too. A plain
  // clear just before destruction could be optimised away.
  if (!content.empty())
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(&content[0]), content.size());
  return read;
}

}  // namespace

bool readKeyFile(const std::string& path, kdms::CipherKey& key, std::string& why) {
  key = kdms::readCipherKeyFile(kdms::utf8ToWide(path));
  if (key.valid()) return true;
  const std::string shown = "'" + shownPath(path) + "'";
  std::error_code error;
  // The overload taking an error code reports a failed lookup without throwing.
  if (!std::filesystem::exists(systemPath(path), error))
    why = shown + " does not exist: make one with 'domainctl keygen --cipher " + shownPath(path) +
          "', or name another with --key";
  else if (!readable(path))
    why = shown + " cannot be read: name a key file you may read (--key), or give yourself read "
          "access to it";
  else
    why = shown + " holds no cipher key (64 hexadecimal digits expected): replace it with one " +
          "'domainctl keygen --cipher' writes";
  return false;
}

std::string programFolderKeyPath() { return kdms::wideToUtf8(kdms::cipherKeyFilePath()); }

}  // namespace domainctl
