#include "core/cipher_key_file.h"

#include <string>

#include "core/config_file_reader.h"
#include "platform/paths/install_paths.h"
#include "platform/text/text_convert.h"

namespace kdms {

CipherKey readCipherKeyFile(const WString& path) {
  if (path.empty()) return CipherKey();
  std::string text;
  if (!readConfigFile(wideToUtf8(path), text)) return CipherKey();
  CipherKey key = CipherKey::fromText(text);
  wipeText(text);
  return key;
}

WString cipherKeyFilePath() {
  const WString root = findInstallRoot();
  if (root.empty()) return WString();
  return root + WIDE("\\domaincfg.key");
}

const CipherKey& configCipherKey() {
  // Deliberately never destroyed: change callbacks on pool threads may
  // still decrypt with it while the process ends.
  static const CipherKey* const key = new CipherKey(readCipherKeyFile(cipherKeyFilePath()));
  return *key;
}

}  // namespace kdms
