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

enum class KeyFault { kMissing, kFolder, kUnreadable, kMalformed };

// Why the file at `path`, which gives no key, gives none.
KeyFault faultOf(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file = systemPath(path);
  if (!std::filesystem::exists(file, error)) return KeyFault::kMissing;
  if (std::filesystem::is_directory(file, error)) return KeyFault::kFolder;
  return readable(path) ? KeyFault::kMalformed : KeyFault::kUnreadable;
}

// On an installed system the deployment's key is shared through the group
// the package makes, once the operator gives the key to it
// (docs/operating.md); what to do about it, for its user and for the key.
#ifdef _WIN32
const char kJoinTheKeysGroup[] = "";
const char kGiveTheKeyToTheGroup[] = "";
#else
const char kJoinTheKeysGroup[] =
    " (on an installed system: join the group domainsvc, which may read it)";
const char kGiveTheKeyToTheGroup[] =
    " (on an installed system: 'chgrp domainsvc' and 'chmod 0640' it, and add each user to the "
    "group domainsvc)";
#endif

}  // namespace

bool readKeyFile(const std::string& path, kdms::CipherKey& key, std::string& why) {
  key = kdms::readCipherKeyFile(kdms::utf8ToWide(path));
  if (key.valid()) return true;
  const std::string shown = "'" + shownPath(path) + "'";
  const KeyFault fault = faultOf(path);
  switch (fault) {
    case KeyFault::kMissing:
      why = shown + " does not exist: make one with 'domainctl keygen --cipher " + shownPath(path) +
            "', or name another with --key";
      break;
    case KeyFault::kFolder:
    case KeyFault::kUnreadable:
      why = shown + " cannot be read: name a key file you may read (--key), or give yourself read "
            "access to it";
      if (fault == KeyFault::kUnreadable && path == programFolderKeyPath()) why += kJoinTheKeysGroup;
      break;
    case KeyFault::kMalformed:
      why = shown + " holds no cipher key (64 hexadecimal digits expected): replace it with one " +
            "'domainctl keygen --cipher' writes";
      break;
  }
  return false;
}

std::string libraryKeyProblem() {
  if (kdms::configCipherKey().valid()) return std::string();
  const std::string path = programFolderKeyPath();
  if (path.empty())
    return "no program folder is known, so there is no domaincfg.key; run domainctl from the "
           "suite's program folder";
  const std::string shown = "'" + shownPath(path) + "'";
  switch (faultOf(path)) {
    case KeyFault::kMissing:
      return shown + " does not exist: make one with 'domainctl keygen --cipher " + shownPath(path) +
             "' and publish the encrypted documents again with it";
    case KeyFault::kFolder:
      return shown + " is a folder, not a key file: put the deployment's key file in its place";
    case KeyFault::kUnreadable:
      return shown + " cannot be read: make it a file the users of the suite may read" +
             kGiveTheKeyToTheGroup;
    case KeyFault::kMalformed:
      break;
  }
  return shown + " holds no cipher key (64 hexadecimal digits expected): replace it with one " +
         "'domainctl keygen --cipher' writes";
}

std::string programFolderKeyPath() { return kdms::wideToUtf8(kdms::cipherKeyFilePath()); }

}  // namespace domainctl
