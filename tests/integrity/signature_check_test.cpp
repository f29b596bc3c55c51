// The integrity check: no check, digest kept outside the file, and the RSA
// signature at the file's end, against the development key.
#include <gtest/gtest.h>

#include <algorithm>

#include "integrity/md5_hex.h"
#include "integrity/signature_check.h"
#include "integrity/signing_key.h"
#include "platform/text/ascii_case.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/files.h"

namespace kdms {
namespace {

using testsupport::signedFile;
using testsupport::signHex;

// `expected` matters for mode 1 only: mode 0 checks nothing, and mode 2 finds its signature at the
// end of the content.
SignatureInfo info(int32_t mode, std::string expected = std::string()) {
  SignatureInfo result;
  result.mode = mode;
  result.expectedDigest = std::move(expected);
  return result;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test body itself.
#define SKIP_UNLESS_DEVELOPMENT_KEY()                                              \
  if (!testsupport::buildUsesDevelopmentSigningKey())                              \
  GTEST_SKIP() << "DOMAINSVC_SIGNING_PUBLIC_KEY is not the development key, whose " \
                  "private half these files are signed with"

TEST(CheckSignature, DigestModeComparesTheWholeContentIgnoringCase) {
  const std::string content = "{\"services\": []}\n";
  const std::string digest = md5Hex(content);
  struct Case {
    const char* what;
    SignatureInfo info;
    std::string content;
    bool result;
  };
  // The rows for modes 3 and -1 carry the matching digest, so only the unknown mode can be the
  // reason for the refusal. The line feed and blank rows show that the digest is not trimmed.
  const Case cases[] = {
      {"no check, empty content", info(0), "", true},
      {"no check, any content", info(0, "whatever"), content, true},
      {"matching digest", info(1, digest), content, true},
      {"matching digest in upper case", info(1, asciiUpper(digest)), content, true},
      {"no expected digest", info(1), content, false},
      {"digest followed by a line feed", info(1, digest + "\n"), content, false},
      {"digest after a blank", info(1, " " + digest), content, false},
      {"content changed", info(1, digest), content + " ", false},
      {"empty file with the digest of the empty text", info(1, md5Hex("")), "", true},
      {"mode 3", info(3, digest), content, false},
      {"negative mode", info(-1, digest), content, false},
  };
  for (const Case& c : cases) {
    // A copy, because checkSignature may change the content it is given.
    std::string checked = c.content;
    EXPECT_EQ(checkSignature(c.info, checked), c.result) << c.what;
    EXPECT_EQ(checked, c.content) << c.what << ": only a signature check changes the content";
  }
}

TEST(CheckSignature, EmbeddedSignatureIsVerifiedAndCutOff) {
  SKIP_UNLESS_DEVELOPMENT_KEY();
  const std::string body = R"({"services": [{"name": "a", "host": "a.test"}]})";
  const std::string file = signedFile(body);
  // An RSA-2048 signature is 256 bytes, hence 512 hex digits at the end of the file, after the
  // body and two separator characters.
  const std::string signature = file.substr(file.size() - 512);
  // Has the layout of a valid file, but the signature covers the digest of the body alone; the
  // check hashes the body and the separator together.
  const std::string withoutSeparatorHashed = body + "\n;" + signHex(asciiUpper(md5Hex(body)));
  std::string otherSeparator = file;
  otherSeparator[body.size()] = 'X';  // covered by the signature, so now wrong

  struct Case {
    const char* what;
    std::string content;
    bool result;
    std::string after;  // the content after a successful check
  };
  // The shortest file that passes has an empty body: 0 + 2 + 512 = 514 characters. In the last row
  // "zz" replaces two hex digits, which leaves 510 digits, or 255 bytes, while the length stays
  // right.
  const Case cases[] = {
      {"valid", file, true, body},
      {"signature in upper case", file.substr(0, file.size() - 512) + asciiUpper(signature), true, body},
      {"exactly 514 characters", signedFile(""), true, ""},
      {"body changed after signing", "[" + file.substr(1), false, ""},
      {"separator changed after signing", otherSeparator, false, ""},
      {"signer hashed the body without the separator", withoutSeparatorHashed, false, ""},
      {"one character short", file.substr(1), false, ""},
      {"513 characters", std::string(513, 'a'), false, ""},
      {"empty", "", false, ""},
      {"a line feed after the signature", file + "\n", false, ""},
      {"signature of 255 bytes and two other characters",
       file.substr(0, file.size() - 2) + "zz", false, ""},
  };
  for (const Case& c : cases) {
    std::string checked = c.content;
    EXPECT_EQ(checkSignature(info(2), checked), c.result) << c.what;
    // Success cuts the separator and the signature off; a refusal must leave the content exactly
    // as it was.
    EXPECT_EQ(checked, c.result ? c.after : c.content) << c.what;
  }
}

TEST(CheckSignature, SeparatorCharactersAreNotExamined) {
  SKIP_UNLESS_DEVELOPMENT_KEY();
  // A signer may put any two characters there as long as it signs them.
  const std::string signedPart = "{}AB";
  // The digest covers all four characters, "{}AB"; the check then drops the last two together with
  // the signature, leaving "{}".
  std::string content = signedPart + signHex(asciiUpper(md5Hex(signedPart)));
  EXPECT_TRUE(checkSignature(info(2), content));
  EXPECT_EQ(content, "{}");
}

TEST(VerifyRsaSignature, SkipsNonHexCharactersAndRefusesOtherKeysAndLengths) {
  SKIP_UNLESS_DEVELOPMENT_KEY();
  // The signed message is the digest as upper-case hex text, not its raw bytes, so a caller has to
  // pass it in that form.
  const std::string message = asciiUpper(md5Hex("body\n;"));
  const std::string signature = signHex(message);
  std::string spaced;
  // Adds a blank after every second digit, as in "ab cd ", so 512 characters become 768 and the
  // digit pairs stay together.
  for (size_t i = 0; i < signature.size(); ++i) spaced += signature.substr(i, 1) + (i % 2 ? " " : "");

  EXPECT_TRUE(verifyRsaSignature(message, signature));
  EXPECT_TRUE(verifyRsaSignature(message, spaced)) << "blanks are skipped by the decoder";
  EXPECT_FALSE(verifyRsaSignature(asciiUpper(md5Hex("other")), signature));
  // One byte too few, then one too many: 255 and 257 bytes where the key needs 256.
  EXPECT_FALSE(verifyRsaSignature(message, signature.substr(2)));
  EXPECT_FALSE(verifyRsaSignature(message, signature + "00"));
  EXPECT_FALSE(verifyRsaSignature(message, ""));
}

TEST(VerifyRsaSignature, AKeyThatDoesNotLoadGivesFalse) {
  SKIP_UNLESS_DEVELOPMENT_KEY();
  const std::string message = asciiUpper(md5Hex("body\n;"));
  const std::string signature = signHex(message);
  const std::string key = testsupport::developmentPublicKeyHex();
  // Shows first that message, signature and key belong together, so each refusal below can only
  // come from the changed key.
  EXPECT_TRUE(verifyRsaSignatureWithKey(message, signature, key));
  struct Case {
    const char* what;
    std::string key;
  };
  // The last row swaps the digit at index 100 for a different one, '1' for a '0' and '0' for
  // anything else, so the key is still hex of the same length but has another modulus.
  const Case cases[] = {
      {"empty", ""},
      {"not hex", "not a key"},
      {"truncated", key.substr(0, key.size() / 2)},
      {"one byte changed in the modulus", key.substr(0, 100) + (key[100] == '0' ? "1" : "0") +
                                              key.substr(101)},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(verifyRsaSignatureWithKey(message, signature, c.key)) << c.what;
}

TEST(SigningKey, AssemblesTheBuildSettingAndWipesItsCopy) {
  AssembledKeyText key = assembleSigningKeyText();
  // Only the comparison depends on the development key; the size check and the wiping below run
  // for whatever key the build was given.
  if (testsupport::buildUsesDevelopmentSigningKey()) {
    EXPECT_EQ(key.text(), testsupport::developmentPublicKeyHex());
  }
  EXPECT_EQ(testsupport::rsaPublicKeyBits(key.text()), 2048u)
      << "DOMAINSVC_SIGNING_PUBLIC_KEY must be an RSA-2048 SubjectPublicKeyInfo";

  AssembledKeyText moved = std::move(key);
  EXPECT_TRUE(key.text().empty()) << "a moved-from copy keeps nothing";
  // Taken before the wipe, which overwrites the characters with zero bytes but keeps the length,
  // so the expected text needs the old size.
  const size_t length = moved.text().size();
  moved.wipe();
  EXPECT_EQ(moved.text(), std::string(length, '\0'));
}

TEST(SigningKey, NeverLiesInTheLibraryInOnePiece) {
  // Copied into a string of its own, since the assembled key is a temporary that ends with this
  // statement.
  const std::string hex = assembleSigningKeyText().text();
  std::string der;
  // Two hex digits make one byte, so the binary form can be searched for as well as the text.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    der += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  std::string library;
  // An assertion, because searching a library that was not read would find nothing and pass.
  ASSERT_TRUE(testsupport::tryReadFile(std::string(DSVC_BIN_DIR) + "/" + DSVC_LIBRARY_FILE, &library));
  // A quarter of the key is enough to recognise it.
  EXPECT_EQ(library.find(hex.substr(100, hex.size() / 4)), std::string::npos) << "hex text";
  // Hex digit 100 is byte 50, so the text and DER searches start at the same place in the key.
  // That is past the header which RSA keys of this size share, so a match would mean this key and
  // not just any.
  EXPECT_EQ(library.find(asciiUpper(hex.substr(100, hex.size() / 4))), std::string::npos);
  EXPECT_EQ(library.find(der.substr(50, der.size() / 4)), std::string::npos) << "DER bytes";
}

}  // namespace
}  // namespace kdms
