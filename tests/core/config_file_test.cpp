// From a real file to a source's document: text-mode reading, the check,
// decryption and parse, and adoption only on success.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <new>
#include <thread>

#include "core/config_file_reader.h"
#include "core/config_parser.h"
#include "core/domain_config_base.h"
#include "integrity/md5_hex.h"
#include "platform/text/ascii_case.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kdms {
namespace {

using testsupport::encryptDocument;
using testsupport::signedFile;
using testsupport::urlSafe;

// The two documents share no service name, so asking for "new" or "old" tells which of them a
// source holds.
const std::string kOld = R"({"services": [{"name": "old", "host": "old.test"}]})";
const std::string kNew = R"({"services": [{"name": "new", "host": "new.test"},
                                          {"name": "two", "host": "two.test"}]})";

// A source whose check settings the test chooses.
class FileSource : public KDomainConfigBase {
 public:
  // Starts every source with kOld, parsed straight from text without a file. A test can then tell
  // a refused load, which leaves "old" in place, from one that replaced the document.
  FileSource(int32_t mode, bool verify, std::string expectedDigest = std::string())
      : KDomainConfigBase(nullptr), verify_(verify) {
    info_.mode = mode;
    info_.expectedDigest = std::move(expectedDigest);
    parseConfigText(kOld);
  }
  bool init() override { return true; }
  std::string className() const override { return "FileSource"; }
  bool verifySignature() const override { return verify_; }
  SignatureInfo signatureInfo() const override { return info_; }

  bool holds(const std::string& name) const { return configData().count(name) != 0; }
  // The DEFAULT host of a service; empty when the document lacks it.
  std::string host(const std::string& name) const {
    // A missing service and a service without a DEFAULT serving both give the empty string, just
    // as an empty host would. Callers can therefore only use it to tell whether there is a host to
    // compare.
    auto found = configData().find(name);
    if (found == configData().end()) return std::string();
    auto serving = found->second.servings.find(kDefaultZoneGroup);
    return serving == found->second.servings.end() ? std::string() : serving->second.host;
  }

 private:
  bool verify_;
  SignatureInfo info_;
};

// One table row below calls this twice for the same document, once for the file and once for its
// digest. That row holds only while encryptDocument gives the same text for the same input.
std::string encrypted(const std::string& document) {
  return urlSafe(encryptDocument(document, testsupport::developmentCipherKeyHex()));
}

// Puts a CR before each LF without looking at what precedes it, so "a\nb" becomes "a\r\nb". Text
// that already has CR LF would end up with CR CR LF, so pass it LF text only.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Every row gets its own folder and its own source, so nothing adopted by one row can make a later
// one pass.
TEST(LoadConfigFile, AdoptsOnlyWhatPassesEveryStep) {
  const bool signing = testsupport::buildUsesDevelopmentSigningKey();
  // Holds three line feeds, so its CR LF form is three bytes longer on disk and has another
  // digest. The two digest rows for CR LF files rest on that difference.
  const std::string multiLine = "{\n\"services\": [\n{\"name\": \"new\", \"host\": \"new.test\"}]}\n";
  struct Case {
    const char* what;
    std::string file;  // written byte for byte; "(none)": no file
    int32_t mode;
    bool verify;
    bool encrypted;
    // Expected return value, and also which document must be held afterwards: "new" on true, "old"
    // on false.
    bool result;
    std::string expectedDigest = std::string();
    // Set for rows built with signedFile whose outcome depends on the signing key of the build.
    bool needsDevelopmentKey = false;
  };
  // The rows pin the order of the steps. Line ends are translated first, so the digest of
  // multiLine matches its CR LF file and the digest of the bytes on disk does not. The check comes
  // next, over the still encrypted text: a signature around the ciphertext passes, while
  // encrypting an already signed file fails. Decryption and parse come last. With verification
  // off, the mode and the digest have no effect, and with it on, mode 3 is refused.
  const Case cases[] = {
      {"plain document", kNew, 0, false, false, true},
      {"missing file", "(none)", 0, false, false, false},
      {"not a document", "{not json", 0, false, false, false},
      {"empty services", R"({"services": []})", 0, false, false, false},
      {"CR LF line ends", crlf(multiLine), 0, false, false, true},
      {"0x1A ends the content", kNew + "\x1a{{{ not json", 0, false, false, true},
      {"0x1A in the middle", kNew.substr(0, 20) + "\x1a" + kNew.substr(20), 0, false, false, false},
      {"encrypted", encrypted(kNew), 0, false, true, true},
      {"plain document read as encrypted", kNew, 0, false, true, false},
      {"encrypted with a line feed added", encrypted(kNew) + "\n", 0, false, true, false},
      {"encrypted, CR LF at its end", encrypted(kNew) + "\r\n", 0, false, true, false},
      {"digest of what is read (LF) for a CR LF file", crlf(multiLine), 1, true, false, true,
       md5Hex(multiLine)},
      {"digest of the bytes on disk (CR LF)", crlf(multiLine), 1, true, false, false,
       md5Hex(crlf(multiLine))},
      {"digest of an encrypted file", encrypted(kNew), 1, true, true, true, md5Hex(encrypted(kNew))},
      {"wrong digest", kNew, 1, true, false, false, md5Hex(kOld)},
      {"digest check switched off", kNew, 1, false, false, true, md5Hex(kOld)},
      {"signed", signedFile(kNew), 2, true, false, true, "", true},
      {"signed, CR LF on disk", crlf(signedFile(multiLine)), 2, true, false, true, "", true},
      {"not signed", kNew, 2, true, false, false},
      {"signed, verification off: trailing signature ignored by the parser", signedFile(kNew), 2,
       false, false, true, "", true},
      {"signed and encrypted, verification off: the signature breaks decryption",
       signedFile(encrypted(kNew)), 2, false, true, false, "", true},
      {"signed over the encrypted text", signedFile(encrypted(kNew)), 2, true, true, true, "", true},
      {"encrypted after signing", encrypted(signedFile(kNew)), 2, true, true, false, "", true},
      {"mode 3", kNew, 3, true, false, false},
  };
  for (const Case& c : cases) {
    // Leaves out single rows instead of skipping the test, so the unsigned rows still run in a
    // build with another signing key.
    if (c.needsDevelopmentKey && !signing) continue;
    testsupport::TempDir dir;
    const std::string path = dir.file("domain.cfg");
    if (c.file != "(none)") testsupport::writeFile(path, c.file);
    FileSource source(c.mode, c.verify, c.expectedDigest);
    EXPECT_EQ(source.loadConfigFile(path, c.encrypted), c.result) << c.what;
    EXPECT_EQ(source.holds("new"), c.result) << c.what;
    EXPECT_EQ(source.holds("old"), !c.result) << c.what << ": a refused file keeps the document";
    // The flag is recorded for refused files too, so this is checked against the argument and not
    // against the result.
    EXPECT_EQ(source.encrypted(), c.encrypted) << c.what;
  }
}

TEST(LoadConfigFile, RecordsTheNormalizedPathAndOpensThePathAsGiven) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("x.cfg"), kNew);
  // The doubled slash makes the given path differ from its normalized form, which has one
  // backslash there and backslashes for all slashes. Where a backslash is no separator, the file
  // can be opened only through the path as given.
  const std::string given = dir.path() + "//x.cfg";
  std::string normalized = dir.path() + "\\x.cfg";
  for (char& c : normalized)
    if (c == '/') c = '\\';

  FileSource source(0, false);
  EXPECT_TRUE(source.loadConfigFile(given, false));
  EXPECT_EQ(source.filePath(), normalized);
  EXPECT_TRUE(source.holds("new"));

  // A failed load keeps the document but already names the new file.
  EXPECT_FALSE(source.loadConfigFile(dir.file("missing.cfg"), true));
  EXPECT_TRUE(source.holds("new"));
  // Cuts the five characters of "x.cfg" and puts the missing file's name in their place, which
  // leaves the normalized folder as it was.
  EXPECT_EQ(source.filePath(), normalized.substr(0, normalized.size() - 5) + "missing.cfg");
  EXPECT_TRUE(source.encrypted());
}

TEST(LoadConfigFile, EmptyPathEmptiesTheDocument) {
  // Mode 2 with verification on would refuse unsigned content. An empty path still succeeds,
  // because there is no content to check, and it drops the kOld document the source began with.
  FileSource source(2, true);
  EXPECT_TRUE(source.loadConfigFile("", true));
  EXPECT_TRUE(source.configData().empty());
  EXPECT_EQ(source.filePath(), "");
  EXPECT_TRUE(source.encrypted());
}

TEST(ReloadConfig, ReReadsTheCurrentFileWithTheStoredFlag) {
  testsupport::TempDir dir;
  const std::string path = dir.file("Domain.cfg");
  testsupport::writeFile(path, encrypted(kOld));
  FileSource source(0, false);
  ASSERT_TRUE(source.loadConfigFile(path, true));

  // reloadConfig takes no arguments, so reading this ciphertext works only if the path and the
  // encrypted flag of the first load were kept.
  testsupport::writeFile(path, encrypted(kNew));
  EXPECT_TRUE(source.reloadConfig());
  EXPECT_TRUE(source.holds("new"));

  testsupport::writeFile(path, kOld);  // plain now, still read as encrypted
  EXPECT_FALSE(source.reloadConfig());
  EXPECT_TRUE(source.holds("new"));
}

TEST(RefreshConfig, WithoutContentReReadsTheMatchingFile) {
  testsupport::TempDir dir;
  const std::string path = dir.file("AZ-domain.cfg");
  testsupport::writeFile(path, kOld);
  FileSource source(0, false);
  ASSERT_TRUE(source.loadConfigFile(path, false));
  std::string otherCase = source.filePath();
  for (char& c : otherCase)
    c = c == asciiLowerUnit(c) ? asciiUpperUnit(c) : asciiLowerUnit(c);

  testsupport::writeFile(path, kNew);
  EXPECT_FALSE(source.refreshConfig(otherCase + "x", ""));
  EXPECT_TRUE(source.holds("old")) << "another path re-reads nothing";
  EXPECT_TRUE(source.refreshConfig(otherCase, ""));
  EXPECT_TRUE(source.holds("new"));

  testsupport::writeFile(path, "{broken");
  EXPECT_FALSE(source.refreshConfig(source.filePath(), ""));
  EXPECT_TRUE(source.holds("new")) << "an invalid file leaves the previous document";
}

// A writer rewriting the file (in place, or truncating first) while it is
// read: what the reader adopts is always one whole version, since a mixed
// or cut text fails the signature.
TEST(LoadConfigFile, AFileRewrittenWhileReadIsRefusedOrAdoptedWhole) {
  if (!testsupport::buildUsesDevelopmentSigningKey())
    GTEST_SKIP() << "the build's signing key is not the development key";
  const std::string versions[] = {
      signedFile(R"({"services": [{"name": "new", "host": "aaaa.test"}]})"),
      signedFile(R"({"services": [{"name": "new", "host": "bbbb.test"}]})"),
  };
  // Rewriting in place does not shorten the file. With unequal lengths, the shorter version would
  // keep the tail of the longer one, and a finished write would not be a whole version.
  ASSERT_EQ(versions[0].size(), versions[1].size());
  testsupport::TempDir dir;
  const std::string path = dir.file("domain.cfg");
  testsupport::writeFile(path, versions[0]);

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Two patterns overlap: round % 2 picks the version and round % 4 the way of writing. Rounds 0
    // and 1 write both versions in place, rounds 2 and 3 write both after truncating, and then it
    // starts again.
    for (unsigned round = 0; !stop; ++round) {
      const std::string& text = versions[round % 2];
      const auto mode = round % 4 < 2 ? std::ios::in | std::ios::out | std::ios::binary
                                      : std::ios::out | std::ios::binary | std::ios::trunc;
      std::fstream out(path, mode);
      // 40-byte pieces: a piece ends inside the host name.
      for (size_t at = 0; at < text.size(); at += 40) {
        const size_t length = std::min<size_t>(40, text.size() - at);
        out.write(text.data() + at, static_cast<std::streamsize>(length));
        // Hands each piece to the file at once. Left in the stream's buffer, the pieces could
        // reach the file together and the reader would rarely meet a half-written text.
        out.flush();
      }
    }
  });
  FileSource source(2, true);
  // Use EXPECT and no ASSERT while the writer runs: an early return would destroy a thread that is
  // not joined, which ends the program.
  for (int i = 0; i < 300; ++i) {
    const std::string before = source.host("new");
    // Until the first success the source still holds kOld and host("new") is empty, so there is no
    // earlier version to compare.
    if (!source.loadConfigFile(path, false) && !before.empty()) {
      EXPECT_EQ(source.host("new"), before) << "a refused read keeps the previous document";
    }
    const std::string host = source.host("new");
    if (!host.empty()) {
      EXPECT_TRUE(host == "aaaa.test" || host == "bbbb.test") << host;
    }
  }
  // The writer looks at the flag only between rounds, so it finishes the version it is writing.
  // Joining before the last load makes sure the file is whole by then.
  stop = true;
  writer.join();
  EXPECT_TRUE(source.loadConfigFile(path, false)) << "once the writer is done the file loads";
}

// A source whose memory runs out while a load asks it for its check.
class StarvedSource : public FileSource {
 public:
  // While the base constructor runs, virtual calls still reach FileSource's own signatureInfo, so
  // the starved flag cannot disturb the setup with kOld.
  StarvedSource() : FileSource(0, false) {}
  SignatureInfo signatureInfo() const override {
    if (starved) throw std::bad_alloc();
    return FileSource::signatureInfo();
  }
  bool starved = true;
};

TEST(LoadConfigFile, MemoryRunningOutCostsThatLoadAloneAndNoExceptionLeaves) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("doc.cfg"), kNew);
  StarvedSource source;
  // Starts as true, so the false checked below must come from the call itself and not from a call
  // that was left by an exception.
  bool loaded = true;
  EXPECT_NO_THROW(loaded = source.loadConfigFile(dir.file("doc.cfg"), false));
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(source.holds("old")) << "the document loaded before stays";
  // The same source is used again, which shows that the failed load did not leave it unable to
  // load.
  source.starved = false;
  EXPECT_TRUE(source.loadConfigFile(dir.file("doc.cfg"), false));
  EXPECT_TRUE(source.holds("new"));
}

TEST(ReadConfigFile, GivesNothingForWhatIsNoReadableFile) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("empty.cfg"), "");
  struct Case {
    const char* what;
    std::string path;
    // Serves as the expected result of both functions: in this table a file can be read exactly
    // when it opens. The empty file counts as read and gives empty text.
    bool opens;
  };
  const Case cases[] = {
      {"empty file", dir.file("empty.cfg"), true},
      {"missing file", dir.file("missing.cfg"), false},
      {"folder", dir.path(), false},
      {"empty path", "", false},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so the last check shows that the content is cleared on failure as well.
    std::string content = "left over";
    EXPECT_EQ(configFileOpens(c.path), c.opens) << c.what;
    EXPECT_EQ(readConfigFile(c.path, content), c.opens) << c.what;
    EXPECT_EQ(content, "") << c.what;
  }
}

TEST(ParseFile, EmptyPathIsRefusedBeforeAnyCheck) {
  DomainConfigData document;
  SignatureInfo none;
  // The parser refuses an empty path, although loadConfigFile reports success for one. The source
  // must therefore handle that case before it gets here.
  EXPECT_FALSE(KDomainConfigParser().parseFile("", false, false, none, false, document));
}

}  // namespace
}  // namespace kdms
