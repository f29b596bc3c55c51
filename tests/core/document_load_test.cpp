// The one road from a file to a document: where each file stops under the
// policy of each kind of source, what reaches the parser, and the parser's
// file load agreeing with it row by row.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "core/cipher_key_file.h"
#include "core/config_parser.h"
#include "core/document_load.h"
#include "integrity/md5_hex.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kdms {
namespace {

const std::string kDocument = R"({"services": [{"name": "new", "host": "new.test"}]})";

std::string encrypted(const std::string& document) {
  return testsupport::urlSafe(
      testsupport::encryptDocument(document, testsupport::developmentCipherKeyHex()));
}

// The policies the sources apply, as their classes make them.
FilePolicy plain() { return FilePolicy(); }
FilePolicy embedded(bool verify, bool encrypt) {
  FilePolicy policy;
  policy.verify = verify;
  policy.signature.mode = 2;
  policy.encrypted = encrypt;
  return policy;
}
FilePolicy digest(bool verify, const std::string& expected) {
  FilePolicy policy;
  policy.verify = verify;
  policy.signature.mode = 1;
  policy.signature.expectedDigest = expected;
  policy.encrypted = true;
  return policy;
}

const char* name(LoadStage stage) {
  switch (stage) {
    case LoadStage::kMissing: return "missing";
    case LoadStage::kUnreadable: return "unreadable";
    case LoadStage::kNoDigest: return "no digest";
    case LoadStage::kDigestMismatch: return "digest mismatch";
    case LoadStage::kBadSignature: return "bad signature";
    case LoadStage::kNoKey: return "no key";
    case LoadStage::kDecryption: return "does not decrypt";
    case LoadStage::kParse: return "does not parse";
    case LoadStage::kNoService: return "no service";
    case LoadStage::kAdopted: return "adopted";
  }
  return "?";
}

TEST(DocumentLoad, StopsAtTheFirstStageAFileFailsUnderEachSourcesPolicy) {
  const bool signing = testsupport::buildUsesDevelopmentSigningKey();
  const std::string secret = encrypted(kDocument);
  const std::string notDocument = encrypted("not a document");
  struct Case {
    const char* row;
    std::string file;  // "(none)": nothing there; "(folder)": a folder there
    FilePolicy policy;
    LoadStage stage;
    std::string parsed = std::string();  // the text the parser got, when it got one
    bool withKey = true;
    bool needsSigningKey = false;
  };
  const Case cases[] = {
      {"nothing there", "(none)", plain(), LoadStage::kMissing},
      {"nothing there, cache policy", "(none)", digest(true, md5Hex("")), LoadStage::kMissing},
      {"a folder there", "(folder)", plain(), LoadStage::kUnreadable},
      {"a folder there, local policy", "(folder)", embedded(true, true), LoadStage::kUnreadable},
      {"cache file, no digest stored", secret, digest(true, ""), LoadStage::kNoDigest},
      {"cache file, another digest", secret, digest(true, md5Hex(kDocument)),
       LoadStage::kDigestMismatch},
      {"cache file, its digest", secret, digest(true, md5Hex(secret)), LoadStage::kAdopted, kDocument},
      {"cache file, check off", secret, digest(false, ""), LoadStage::kAdopted, kDocument},
      {"cache file, no key", secret, digest(true, md5Hex(secret)), LoadStage::kNoKey, "", false},
      {"cache file, plain text", kDocument, digest(true, md5Hex(kDocument)), LoadStage::kDecryption},
      {"cache file, no document inside", notDocument, digest(false, ""), LoadStage::kParse,
       "not a document"},
      {"local file, not signed", secret, embedded(true, true), LoadStage::kBadSignature},
      {"local file, check off", secret, embedded(false, true), LoadStage::kAdopted, kDocument},
      {"local file, plain, encryption off", kDocument, embedded(false, false), LoadStage::kAdopted,
       kDocument},
      {"local file, signed and encrypted", testsupport::signedFile(secret), embedded(true, true),
       LoadStage::kAdopted, kDocument, true, true},
      {"local file, signed, no key", testsupport::signedFile(secret), embedded(true, true),
       LoadStage::kNoKey, "", false, true},
      {"an unknown check mode", kDocument,
       [] {
         FilePolicy policy;
         policy.verify = true;
         policy.signature.mode = 3;
         return policy;
       }(),
       LoadStage::kBadSignature},
      {"a document, plain policy", kDocument, plain(), LoadStage::kAdopted, kDocument},
      {"an empty file", "", plain(), LoadStage::kParse, ""},
      {"no JSON", "{not json", plain(), LoadStage::kParse, "{not json"},
      {"no service", R"({"services": []})", plain(), LoadStage::kNoService, R"({"services": []})"},
      {"CR LF reads as LF", "{\r\n\"services\": []}", plain(), LoadStage::kNoService,
       "{\n\"services\": []}"},
  };
  const CipherKey& deploymentKey = configCipherKey();
  ASSERT_TRUE(deploymentKey.valid()) << "the test program folder holds the development key";
  const CipherKey noKey;
  for (const Case& c : cases) {
    if (c.needsSigningKey && !signing) {
      std::printf("row \"%s\" needs the development signing key, which this build lacks\n", c.row);
      continue;
    }
    testsupport::TempDir dir;
    const std::string path = dir.file("domain.cfg");
    if (c.file == "(folder)")
      std::filesystem::create_directory(std::filesystem::u8path(testsupport::systemPath(path)));
    else if (c.file != "(none)")
      testsupport::writeFile(path, c.file);

    // A stop before the parse leaves what the caller handed in.
    DomainConfigData document;
    if (c.stage < LoadStage::kParse) document["before"].name = "before";
    const DocumentLoad load =
        loadDocumentFile(path, c.policy, c.withKey ? deploymentKey : noKey, document);
    EXPECT_STREQ(name(load.stage), name(c.stage)) << c.row;
    EXPECT_EQ(load.text, c.parsed) << c.row;
    if (load.stage < LoadStage::kParse) {
      EXPECT_EQ(document.count("before"), 1u) << c.row;
    }
    if (load.stage == LoadStage::kAdopted) {
      EXPECT_EQ(document.count("new"), 1u) << c.row;
    }

    // The parser's file load is this road with the deployment's key.
    if (c.withKey) {
      DomainConfigData parsed;
      EXPECT_EQ(KDomainConfigParser().parseFile(path, c.policy.encrypted, c.policy.verify,
                                                c.policy.signature, c.policy.keepEmptyScheme,
                                                parsed),
                c.stage == LoadStage::kAdopted)
          << c.row;
    }
  }
}

// Bytes in hand take the same road; a policy may have an embedded signature
// taken off unchecked where it checks none, and the caller gets the content
// as the check left it (what a cache file of it holds).
TEST(DocumentLoad, BytesInHandTakeTheRoadAndGiveTheCheckedContent) {
  const bool signing = testsupport::buildUsesDevelopmentSigningKey();
  const std::string secret = encrypted(kDocument);
  const std::string signedSecret = testsupport::signedFile(secret);
  const std::string notDocument = encrypted("no document");
  std::string forged = signedSecret;
  forged.back() = forged.back() == '0' ? '1' : '0';
  const std::string unsignedTail = secret + "\n0" + std::string(512, 'a');
  std::string upperSigned = signedSecret;
  for (size_t i = secret.size() + 2; i < upperSigned.size(); ++i)
    upperSigned[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upperSigned[i])));
  const auto takingOff = [](bool verify) {
    FilePolicy policy = embedded(verify, true);
    policy.takeOffSignature = true;
    return policy;
  };
  struct Case {
    const char* row;
    std::string bytes;
    FilePolicy policy;
    LoadStage stage;
    std::string checked;  // what the check left
    bool needsSigningKey = false;
  } cases[] = {
      {"signed, checked", signedSecret, takingOff(true), LoadStage::kAdopted, secret, true},
      {"not signed, checked", secret, takingOff(true), LoadStage::kBadSignature, ""},
      {"signed, not checked", signedSecret, takingOff(false), LoadStage::kAdopted, secret},
      {"a forged signature, not checked", forged, takingOff(false), LoadStage::kAdopted, secret},
      {"a signature in upper-case hexadecimal, not checked", upperSigned, takingOff(false),
       LoadStage::kAdopted, secret},
      {"a forged signature, checked", forged, takingOff(true), LoadStage::kBadSignature, ""},
      {"not signed, not checked", secret, takingOff(false), LoadStage::kAdopted, secret},
      {"a digest check", secret, digest(true, md5Hex(secret)), LoadStage::kAdopted, secret},
      {"no document inside", notDocument, takingOff(false), LoadStage::kParse, notDocument},
      // Ends as a signed file does but for its ";": nothing is taken off,
      // and the text with its tail is no encrypted document.
      {"a line feed and 513 hexadecimal digits", unsignedTail, takingOff(false),
       LoadStage::kDecryption, unsignedTail},
  };
  for (const Case& c : cases) {
    if (c.needsSigningKey && !signing) {
      std::printf("row \"%s\" needs the development signing key, which this build lacks\n", c.row);
      continue;
    }
    DomainConfigData document;
    std::string checked = "before";
    const DocumentLoad load = loadDocumentBytes(c.bytes, c.policy, configCipherKey(), document, &checked);
    EXPECT_STREQ(name(load.stage), name(c.stage)) << c.row;
    EXPECT_EQ(checked, c.checked) << c.row;
    if (load.stage == LoadStage::kAdopted) {
      EXPECT_EQ(load.text, kDocument) << c.row;
      EXPECT_EQ(document.count("new"), 1u) << c.row;
    }
  }
}

TEST(DocumentLoad, ThePolicysEmptySchemeFlagReachesTheParser) {
  testsupport::TempDir dir;
  const std::string path = dir.file("domain.cfg");
  testsupport::writeFile(path, R"({"services": [{"name": "a", "host": "a.test"}]})");
  for (const bool keep : {false, true}) {
    FilePolicy policy;
    policy.keepEmptyScheme = keep;
    DomainConfigData document;
    ASSERT_EQ(loadDocumentFile(path, policy, CipherKey(), document).stage, LoadStage::kAdopted);
    EXPECT_EQ(document.at("a").servings.at(kDefaultZoneGroup).scheme, keep ? "" : "https");
  }
}

TEST(DocumentLoad, AStageOfATextInHandIsTheRoadsLastStages) {
  struct Case {
    std::string text;
    LoadStage stage;
  } cases[] = {
      {kDocument, LoadStage::kAdopted},
      {R"({"services": []})", LoadStage::kNoService},
      {R"({"services": {}})", LoadStage::kParse},
      {"", LoadStage::kParse},
  };
  for (const Case& c : cases) {
    DomainConfigData document;
    EXPECT_STREQ(name(parseDocumentStage(c.text, false, document)), name(c.stage)) << c.text;
  }
}

}  // namespace
}  // namespace kdms
