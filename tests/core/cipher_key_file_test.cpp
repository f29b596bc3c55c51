// The key file as the library reads it from disk: 64 digits and at most
// one line feed; whatever follows them makes the whole file no key, also
// when it lies beyond what a key can be.
#include <gtest/gtest.h>

#include <string>

#include "core/cipher_key_file.h"
#include "integrity/config_decrypt.h"
#include "platform/text/text_convert.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kdms {
namespace {

const std::string kDigits = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

TEST(CipherKeyFile, HoldsTheDigitsAndAtMostOneLineFeed) {
  struct Case {
    const char* what;
    std::string content;
    bool valid;
  };
  const Case cases[] = {
      {"the digits", kDigits, true},
      {"the digits and a line feed", kDigits + "\n", true},
      {"the digits and CR LF, read in text mode", kDigits + "\r\n", true},
      {"a second line feed", kDigits + "\n\n", false},
      {"a digit after the line feed", kDigits + "\n0", false},
      {"a blank after the line feed", kDigits + "\n ", false},
      {"a second key after the line feed", kDigits + "\n" + kDigits + "\n", false},
      {"a long tail", kDigits + "\n" + std::string(100000, '0'), false},
      {"one digit more", kDigits + "0", false},
      {"one digit less", kDigits.substr(1) + "\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    const std::string path = dir.file("domaincfg.key");
    testsupport::writeFile(path, c.content);
    EXPECT_EQ(readCipherKeyFile(utf8ToWide(path)).valid(), c.valid)
        << c.what;
  }
}

TEST(CipherKeyFile, AMissingFileIsNoKey) {
  testsupport::TempDir dir;
  EXPECT_FALSE(readCipherKeyFile(utf8ToWide(dir.file("missing.key"))).valid());
  EXPECT_FALSE(readCipherKeyFile(WString()).valid());
}

TEST(CipherKeyFile, TheProgramFoldersKeyIsReadOnceAndDecrypts) {
  // The test program folder holds the development key as domaincfg.key.
  const std::string document = R"({"services": [{"name": "a", "host": "a.test"}]})";
  const std::string encrypted =
      testsupport::encryptDocument(document, testsupport::developmentCipherKeyHex());
  EXPECT_TRUE(configCipherKey().valid());
  EXPECT_EQ(decryptConfigText(testsupport::urlSafe(encrypted), configCipherKey()), document);
  EXPECT_EQ(&configCipherKey(), &configCipherKey()) << "read once and kept";
}

}  // namespace
}  // namespace kdms
