// Decryption of encrypted files: the Base64 variant, AES-256-ECB and the
// padding rule, with keys made by the tests.
#include <gtest/gtest.h>

#include "integrity/config_decrypt.h"
#include "tests/support/crypto_fixtures.h"

namespace kdms {
namespace {

using testsupport::encryptBlocks;
using testsupport::encryptDocument;
using testsupport::urlSafe;

// Bytes 0 to 31 in order, two digits each. Byte 1 is therefore 01, which the moving test relies on
// to tell a wiped key from a full one.
const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kDocument = R"({"services": [{"name": "a", "host": "a.test"}]})";

CipherKey testKey() { return CipherKey::fromText(kKeyHex); }

// The buffer starts as long as the text, which is enough because four characters give at most
// three bytes, and is then cut to the count returned. Refused text and empty text both come out as
// "".
std::string decoded(const std::string& text) {
  std::string out(text.size(), '\0');
  out.resize(base64Decode(text.data(), text.size(), reinterpret_cast<unsigned char*>(&out[0])));
  return out;
}

TEST(Base64Decode, DecodesStandardBase64AndRefusesWhatNeverIsBase64) {
  struct Case {
    const char* what;
    std::string text;
    std::string bytes;  // empty: 0 bytes written
  };
  // A lone last character carries 6 bits, less than a byte, and spoils the whole text: "TWFuT"
  // gives nothing, not "Man". In "TW*u" the values are 19, 22, 0 and 46, whose 24 bits make 4D 60
  // 2E.
  const Case cases[] = {
      {"empty", "", ""},
      {"full groups", "TWFu", "Man"},
      {"final group of three", "TWE=", "Ma"},
      {"final group of three, padding left out", "TWE", "Ma"},
      {"final group of two", "TQ==", "M"},
      {"only padding", "====", ""},
      {"final group of one character", "TWFuT", ""},
      {"final group of one character before padding", "TWFuT===", ""},
      {"byte above 127", "TW\xc3\xa9u", ""},
      {"special characters", "+/+/", "\xfb\xff\xbf"},
      {"each end of each range", "AZaz09+/", "\x01\x96\xb3\xd3\xdf\xbf"},
      // Not detected: decoded as zero bits, so the text fails later.
      {"character outside the alphabet", "TW*u", std::string("M\x60\x2e", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.text), c.bytes) << c.what;
}

TEST(DecryptConfigText, AcceptsBothAlphabetsAndAppliesThePaddingRule) {
  const std::string block16(16, 'x');
  // Exactly one block: 2 + 1 + 2 + 10 + 1 = 16 bytes, with a zero both inside and at the end.
  std::string zeroInside = "ab";
  zeroInside += '\0';
  zeroInside += "cd" + std::string(10, 'y') + std::string(1, '\0');
  // 32 bytes whose last one says 4, so 28 remain, although strict PKCS#7 would want four bytes of
  // 04.
  std::string mixedPadding = std::string(28, 'q') + "\x01\x02\x03\x04";

  const std::string encrypted = encryptDocument(kDocument, kKeyHex);
  std::string mixed = encrypted;
  // Only even positions are converted, so special characters at odd positions keep their standard
  // form.
  for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = urlSafe(mixed.substr(i, 1))[0];

  struct Case {
    const char* what;
    std::string content;
    std::string document;  // empty: refused
  };
  // The last decrypted byte says how many to remove. 16 takes off a whole block and leaves 32 of
  // 48 bytes, while 17 exceeds a block and is refused. Line feeds are not skipped, even at the
  // end. Cutting 24 characters removes 18 bytes, so the rest is no whole number of blocks.
  const Case cases[] = {
      {"standard alphabet", encrypted, kDocument},
      {"URL-safe alphabet", urlSafe(encrypted), kDocument},
      {"both in one text", mixed, kDocument},
      {"48 bytes, last byte 16", encryptBlocks(block16 + block16 + std::string(16, '\x10'), kKeyHex),
       block16 + block16},
      {"last byte 17", encryptBlocks(block16 + std::string(15, 'z') + "\x11", kKeyHex), ""},
      {"last byte 0 removes nothing; cut at the first zero byte",
       encryptBlocks(zeroInside, kKeyHex), "ab"},
      {"padding bytes before the last one are not compared", encryptBlocks(mixedPadding, kKeyHex),
       std::string(28, 'q')},
      {"line feed inside", encrypted.substr(0, 10) + "\n" + encrypted.substr(10), ""},
      {"line feed at the end", encrypted + "\n", ""},
      {"plain document", kDocument, ""},
      {"empty", "", ""},
      {"only padding characters", "....", ""},
      {"one block short of the text", encrypted.substr(0, encrypted.size() - 24), ""},
  };
  const CipherKey key = testKey();
  for (const Case& c : cases) EXPECT_EQ(decryptConfigText(c.content, key), c.document) << c.what;
}

TEST(DecryptConfigText, NeedsTheRightKey) {
  const std::string encrypted = encryptDocument(kDocument, kKeyHex);
  std::string otherHex = kKeyHex;
  otherHex[0] = '1';
  EXPECT_EQ(decryptConfigText(encrypted, testKey()), kDocument);
  // Not compared with "": ECB has no integrity check, so a wrong key yields noise, and noise whose
  // last byte happens to fit the padding rule is still returned.
  EXPECT_NE(decryptConfigText(encrypted, CipherKey::fromText(otherHex)), kDocument);
  EXPECT_EQ(decryptConfigText(encrypted, CipherKey()), "") << "no key refuses every file";
}

TEST(AesDecryptBuffer, RefusesLengthsThatAreNoWholeBlocks) {
  const CipherKey key = testKey();
  unsigned char in[33] = {};
  unsigned char out[33] = {};
  // A marker value: a refused call must leave the caller's length as it was.
  size_t length = 99;
  for (size_t size : {size_t{0}, size_t{15}, size_t{17}, size_t{33}}) {
    EXPECT_FALSE(aesDecryptBuffer(key, in, size, out, length)) << size;
    EXPECT_EQ(length, 99u) << size;
  }
}

TEST(CipherKeyText, IsExactly64HexDigits) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  };
  // One final line feed is tolerated, but no other extra character. The "not hex" row swaps the
  // first digit for g and so keeps 64 characters, which makes the digit itself the reason for
  // refusal.
  const Case cases[] = {
      {"lower case", kKeyHex, true},
      {"upper case", "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", true},
      {"with one line feed", kKeyHex + "\n", true},
      {"with two line feeds", kKeyHex + "\n\n", false},
      {"with a trailing blank", kKeyHex + " ", false},
      {"with a leading blank", " " + kKeyHex, false},
      {"63 digits", kKeyHex.substr(1), false},
      {"65 digits", kKeyHex + "0", false},
      {"not hex", "g" + kKeyHex.substr(1), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CipherKey::fromText(c.text).valid(), c.valid) << c.what;
}

TEST(CipherKeyText, MovingLeavesNoKeyBehind) {
  CipherKey key = testKey();
  CipherKey moved = std::move(key);
  EXPECT_TRUE(moved.valid());
  EXPECT_FALSE(key.valid());
  // Byte 0 of the test key is zero anyway, so byte 1 is the first that can show the wipe.
  EXPECT_EQ(key.data()[1], 0) << "the moved-from bytes are wiped";
}

}  // namespace
}  // namespace kdms
