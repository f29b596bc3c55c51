// domainctl's commands for producing configuration files, run as a real
// process in a program folder of its own, checked against the library's
// own reading, check and decryption.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "integrity/cipher_key.h"
#include "integrity/config_decrypt.h"
#include "integrity/md5_hex.h"
#include "integrity/signature_check.h"
#include "platform/text/ascii_case.h"
#include "tests/e2e/program_folder.h"
#include "tests/support/crypto_fixtures.h"

namespace e2e {
namespace {

const std::string kDocument =
    "{\n  \"services\": [{\"name\": \"drive\", \"host\": \"drive.tool.test\"}]\n}\n";

class CryptoToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::addDevelopmentKey(folder);
    testsupport::writeFile(folder.file("doc.json"), kDocument);
  }

  // Runs domainctl and expects success.
  std::string run(const std::vector<std::string>& args) {
    auto result = folder.domainctl(args);
    EXPECT_EQ(result.exitCode, 0) << args[0] << ": " << result.err;
    return result.out;
  }

  // The development cipher key never shows in what domainctl prints.
  void expectNoKeyIn(const testsupport::ProcessResult& result, const std::string& what) {
    const std::string key = testsupport::developmentCipherKeyHex();
    EXPECT_EQ(result.out.find(key), std::string::npos) << what;
    EXPECT_EQ(result.err.find(key), std::string::npos) << what;
    EXPECT_EQ(kdms::asciiUpper(result.err).find(kdms::asciiUpper(key)), std::string::npos) << what;
  }

  ProgramFolder folder;
};

TEST_F(CryptoToolsTest, EncryptedTextIsUrlSafeAndDecryptsAsTheLibraryDoes) {
  const std::string text = run({"encrypt", folder.file("doc.json")});
  EXPECT_EQ(text.find_first_of("+/=\n"), std::string::npos) << text;
  EXPECT_EQ(text.size() % 4, 0u);
  const auto key = kdms::CipherKey::fromText(testsupport::developmentCipherKeyHex());
  EXPECT_EQ(kdms::decryptConfigText(text, key), kDocument);

  run({"encrypt", folder.file("doc.json"), "-o", folder.file("doc.enc")});
  EXPECT_EQ(testsupport::readFile(folder.file("doc.enc")), text) << "ECB: same text, same key";
  EXPECT_EQ(run({"decrypt", folder.file("doc.enc")}), kDocument);
  run({"decrypt", folder.file("doc.enc"), "-o", folder.file("back.json")});
  EXPECT_EQ(testsupport::readFile(folder.file("back.json")), kDocument);
}

// A text that fills its last block whole gets a whole block of padding, as
// the readers expect: the library reads back a text of every length.
TEST_F(CryptoToolsTest, ATextOfEveryLengthDecryptsAsTheLibraryReadsIt) {
  const auto key = kdms::CipherKey::fromText(testsupport::developmentCipherKeyHex());
  const std::string document = "{\"services\": []}";  // 16 bytes
  for (size_t length : {16u, 17u, 31u, 32u, 48u}) {
    const std::string text = document + std::string(length - document.size(), ' ');
    testsupport::writeFile(folder.file("sized.json"), text);
    const std::string encrypted = run({"encrypt", folder.file("sized.json")});
    EXPECT_EQ(kdms::decryptConfigText(encrypted, key), text) << length << " bytes";
  }
}

TEST_F(CryptoToolsTest, KeyFileOptionAndWrongKeys) {
  run({"keygen", "--cipher", folder.file("other.key")});
  run({"encrypt", "--key", folder.file("other.key"), folder.file("doc.json"), "-o",
       folder.file("other.enc")});
  EXPECT_EQ(run({"decrypt", "--key", folder.file("other.key"), folder.file("other.enc")}), kDocument);

  auto wrong = folder.domainctl({"decrypt", folder.file("other.enc")});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("wrong key"), std::string::npos) << wrong.err;
  expectNoKeyIn(wrong, "decrypt under the wrong key");
}

TEST_F(CryptoToolsTest, DamagedInputsAndMissingKeysAreClearFailures) {
  const std::string enc = run({"encrypt", folder.file("doc.json")});
  testsupport::writeFile(folder.file("lf.enc"), enc.substr(0, 8) + "\n" + enc.substr(8));
  testsupport::writeFile(folder.file("bad.key"), testsupport::developmentCipherKeyHex() + " \n");
  testsupport::writeFile(folder.file("notakey.pem"), "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  testsupport::writeFile(folder.file("zero.json"), std::string("{\"services\": []}\0", 17));
  testsupport::writeFile(folder.file("latin1.json"), "{\"services\": [{\"name\": \"caf\xe9\"}]}");
  run({"encrypt", folder.file("latin1.json"), "-o", folder.file("latin1.enc")});
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"plain document", {"decrypt", folder.file("doc.json")}, "wrong key or damaged input"},
      {"line feed inside", {"decrypt", folder.file("lf.enc")}, "wrong key or damaged input"},
      {"missing input", {"decrypt", folder.file("missing.enc")}, "cannot read"},
      {"malformed key file", {"encrypt", "--key", folder.file("bad.key"), folder.file("doc.json")},
       "holds no cipher key"},
      {"missing key file", {"decrypt", "--key", folder.file("none.key"), folder.file("doc.json")},
       "does not exist: make one with 'domainctl keygen --cipher"},
      {"no signing key", {"sign", "--key", folder.file("notakey.pem"), folder.file("doc.json")},
       "holds no RSA private key"},
      {"cipher key as signing key", {"sign", "--key", folder.file("domaincfg.key"), folder.file("doc.json")},
       "holds no RSA private key"},
      {"missing digest input", {"digest", folder.file("missing.json")}, "cannot read"},
      {"a zero byte in the document", {"encrypt", folder.file("zero.json")},
       "the input holds a zero byte, which no document does; give a document text"},
      {"decrypted bytes that are no UTF-8 text", {"decrypt", folder.file("latin1.enc")},
       "cannot decrypt: wrong key or damaged input"},
      {"an RSA key of 1024 bits",
       {"sign", "--key", testsupport::fixturePath("rsa1024_signing_private_key.pem"), folder.file("doc.json")},
       "rsa1024_signing_private_key.pem' is not an RSA-2048 key; make one with 'domainctl keygen --signing'"},
  };
  for (const Case& c : cases) {
    auto result = folder.domainctl(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.what;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
    expectNoKeyIn(result, c.what);
  }

  folder.remove("domaincfg.key");
  auto noDefault = folder.domainctl({"encrypt", folder.file("doc.json")});
  EXPECT_EQ(noDefault.exitCode, 1);
  // Named as a shell names it, and said to be missing, not malformed.
  EXPECT_NE(noDefault.err.find("domaincfg.key' does not exist"), std::string::npos)
      << noDefault.err;
#ifndef _WIN32
  EXPECT_EQ(noDefault.err.find('\\'), std::string::npos) << noDefault.err;
#endif
  EXPECT_EQ(std::count(noDefault.err.begin(), noDefault.err.end(), '\n'), 1) << noDefault.err;
}

TEST_F(CryptoToolsTest, SignedFilesVerifyAsTheLibraryReadsThem) {
  if (!testsupport::buildUsesDevelopmentSigningKey())
    GTEST_SKIP() << "the build's signing key is not the development key";
  const std::string pem = testsupport::fixturePath("development_signing_private_key.pem");
  testsupport::writeFile(folder.file("dev.der"), testsupport::developmentPrivateKeyDer());
  std::string crlf;
  for (char c : kDocument) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  testsupport::writeFile(folder.file("crlf.json"), crlf);
  run({"encrypt", folder.file("doc.json"), "-o", folder.file("doc.enc")});
  const std::string enc = testsupport::readFile(folder.file("doc.enc"));

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string body;
  };
  const Case cases[] = {
      {"PEM key", {"sign", "--key", pem, folder.file("doc.json")}, kDocument},
      {"DER key", {"sign", "--key", folder.file("dev.der"), folder.file("doc.json")}, kDocument},
      {"PKCS #1 PEM key",
       {"sign", "--key", testsupport::fixturePath("development_signing_private_key_pkcs1.pem"),
        folder.file("doc.json")},
       kDocument},
      {"CR LF input is signed as read", {"sign", "--key", pem, folder.file("crlf.json")}, kDocument},
      {"over the encrypted text", {"sign", "--key", pem, folder.file("doc.enc")}, enc},
  };
  kdms::SignatureInfo embedded;
  embedded.mode = 2;
  for (const Case& c : cases) {
    std::string content = run(c.args);
    EXPECT_EQ(content.size(), c.body.size() + 514) << c.what;
    EXPECT_EQ(content.substr(c.body.size(), 2), "\n;") << c.what;
    EXPECT_TRUE(kdms::checkSignature(embedded, content)) << c.what;
    EXPECT_EQ(content, c.body) << c.what;
  }
}

TEST_F(CryptoToolsTest, GeneratedSigningPairSignsForItsOwnPublicHalf) {
  run({"keygen", "--signing", folder.file("new.pem"), folder.file("new.hex")});
  const std::string pem = testsupport::readFile(folder.file("new.pem"));
  EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << pem.substr(0, 40);
  std::string publicHex = testsupport::readFile(folder.file("new.hex"));
  ASSERT_FALSE(publicHex.empty());
  EXPECT_EQ(publicHex.back(), '\n');
  publicHex.pop_back();
  EXPECT_EQ(publicHex.find_first_not_of("0123456789abcdef"), std::string::npos);

  const std::string signedText = run({"sign", "--key", folder.file("new.pem"), folder.file("doc.json")});
  ASSERT_EQ(signedText.size(), kDocument.size() + 514);
  const std::string message = kdms::asciiUpper(kdms::md5Hex(signedText.substr(0, kDocument.size() + 2)));
  const std::string signature = signedText.substr(kDocument.size() + 2);
  EXPECT_TRUE(kdms::verifyRsaSignatureWithKey(message, signature, publicHex));
  if (testsupport::buildUsesDevelopmentSigningKey()) {
    EXPECT_FALSE(kdms::verifyRsaSignature(message, signature)) << "not the built-in key";
  }
#ifndef _WIN32
  // The private half for its owner alone; the public half for anyone to
  // read, but its owner alone to write.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(folder.file("new.pem")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder.file("new.hex")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
#endif
}

TEST_F(CryptoToolsTest, CipherKeygenWritesANewOwnerOnlyKeyAndNeverReplacesOne) {
  run({"keygen", "--cipher", folder.file("a.key")});
  run({"keygen", "--cipher", folder.file("b.key")});
  const std::string a = testsupport::readFile(folder.file("a.key"));
  EXPECT_TRUE(kdms::CipherKey::fromText(a).valid()) << a.size();
  EXPECT_EQ(a.size(), 65u);
  EXPECT_NE(a, testsupport::readFile(folder.file("b.key")));
#ifndef _WIN32
  const auto perms = std::filesystem::status(folder.file("a.key")).permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
#endif

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"keygen", "--cipher", folder.file("a.key")},
        std::vector<std::string>{"keygen", "--signing", folder.file("a.key"), folder.file("p.hex")},
        std::vector<std::string>{"keygen", "--signing", folder.file("p.pem"), folder.file("a.key")}}) {
    auto again = folder.domainctl(args);
    EXPECT_EQ(again.exitCode, 1) << args[1];
    EXPECT_NE(again.err.find("never overwritten"), std::string::npos) << again.err;
  }
  EXPECT_EQ(testsupport::readFile(folder.file("a.key")), a);
  EXPECT_FALSE(std::filesystem::exists(folder.file("p.pem")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("p.hex")));
}

TEST_F(CryptoToolsTest, DigestIsWhatADigestCheckExpectsOfTheFileAsRead) {
  const std::string written = "{\r\n\"services\": []\r\n}\r\n\x1atrailing";
  testsupport::writeFile(folder.file("crlf.json"), written);
  const std::string digest = run({"digest", folder.file("crlf.json")});
  EXPECT_EQ(digest, kdms::md5Hex("{\n\"services\": []\n}\n") + "\n");
  kdms::SignatureInfo info;
  info.mode = 1;
  info.expectedDigest = digest.substr(0, 32);
  std::string content = "{\n\"services\": []\n}\n";
  EXPECT_TRUE(kdms::checkSignature(info, content));
}

TEST_F(CryptoToolsTest, WrongCallsExitWithUsage) {
  const std::vector<std::vector<std::string>> wrong = {
      {"encrypt", "a", "b"},
      {"encrypt", "--key"},
      {"encrypt", "-o"},
      {"encrypt", "--key", "a", "--key", "b"},
      {"sign", "--key", "", "a"},
      {"decrypt", "--bogus"},
      {"decrypt", "a", "b"},
      {"keygen", "--signing", "a", "b", "c"},
      {"keygen", "--cipher", "a", "b"},
      {"sign", folder.file("doc.json")},
      {"sign", "--key", "k", "a", "b"},
      {"digest", "--key", "k", "a"},
      {"digest", "a", "b"},
      {"keygen"},
      {"keygen", "--cipher"},
      {"keygen", "--signing", "a"},
      {"keygen", "--other", "a"},
      {"keygen", "--signing", folder.file("same.pem"), folder.file("same.pem")},
      {"keygen", "--signing", folder.file("same.pem"), folder.file("./same.pem")},
  };
  for (const auto& args : wrong) {
    auto result = folder.domainctl(args);
    std::string call;
    for (const auto& arg : args) call += arg + " ";
    EXPECT_EQ(result.exitCode, 2) << call;
    EXPECT_NE(result.err.find("usage"), std::string::npos) << call << ": " << result.err;
  }
  // Neither half of a pair written over the other.
  EXPECT_FALSE(std::filesystem::exists(folder.file("same.pem")));
  for (const char* command : {"encrypt", "decrypt", "sign", "digest", "keygen"}) {
    auto help = folder.domainctl({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find(std::string("domainctl ") + command), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace e2e
