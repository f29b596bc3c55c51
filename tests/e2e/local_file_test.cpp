// The local file in the program folder, through the real library in a
// process of its own: which file is served, how it is checked and
// decrypted, and its re-read on a refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/text/ascii_case.h"
#include "tests/e2e/program_folder.h"
#include "tests/support/crypto_fixtures.h"

namespace e2e {
namespace {

using testsupport::signedFile;

// The tests tell which source answered by the URL of the drive service: a host from the test's
// document means that the local file was served, drive.dazidu.cn that it was not. Files, key and
// settings go into a new program folder before domainctl starts. The table test uses a new process
// for each lookup, while the refresh test keeps one process alive with batch, because a re-read
// can only be seen against a document already loaded.
const char kChain[] = "DomainMgrUsingNewConfigMgr";
const char kVerify[] = "DomainCfgVerifySignature";
const char kNoCrypt[] = "DomainCfgLocalCustomNoCrypt";
// Part of the settings in every test here, so a local file that is turned down leads to a known
// answer and not to an error.
const std::vector<std::string> kBuiltIn = {"DomainCfgLocal", "resKey", "domain_cn"};
const std::string kBuiltInDrive = "https://drive.dazidu.cn\n";

// The host is put into the JSON text as it is, so it must not contain quotes or backslashes.
std::string document(const std::string& host) {
  return R"({"services": [{"name": "drive", "host": ")" + host + R"("}]})";
}
std::string served(const std::string& host) { return "https://" + host + "\n"; }

// Encrypts first and then makes the result URL-safe. Where a case also needs a signature,
// signedFile is applied to this finished text.
std::string encrypted(const std::string& text) {
  return testsupport::urlSafe(
      testsupport::encryptDocument(text, testsupport::developmentCipherKeyHex()));
}

enum class Key { kDevelopment, kNone, kMalformed };

// kNone writes nothing. kMalformed writes the right key with one digit too many, so the file is
// present but not valid.
void placeKey(ProgramFolder& folder, Key key) {
  if (key == Key::kDevelopment)
    testsupport::addDevelopmentKey(folder);
  if (key == Key::kMalformed)
    testsupport::writeFile(folder.file("domaincfg.key"), testsupport::developmentCipherKeyHex() + "0\n");
}

// An empty list leaves the DomainCfgLocalCustomPath entry out altogether, unlike ",,", which
// writes an entry holding only empty pieces.
std::vector<std::vector<std::string>> values(const std::string& list) {
  std::vector<std::vector<std::string>> result = {kBuiltIn};
  if (!list.empty()) result.push_back({"DomainCfgLocalCustomPath", "url", list});
  return result;
}

// Returns only the output. A failed call shows up as a text that differs from the expected URL.
std::string url(const ProgramFolder& folder, const char* option = nullptr) {
  auto result = option ? folder.domainctl({"url", option, "drive"}) : folder.domainctl({"url", "drive"});
  return result.out;
}

TEST(LocalFile, ServesTheFirstConfiguredFileThatOpensWhenItPassesItsChecks) {
  const bool signing = testsupport::buildUsesDevelopmentSigningKey();
  const std::string local = served("drive.local.test");
  const std::string second = served("drive.second.test");
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> switches;
    std::string drive;
    // Rows that leave out the last two members get these defaults: the development key in place,
    // and no need for the build to use the development signing key.
    Key key = Key::kDevelopment;
    bool needsDevelopmentKey = false;
  };
  // Opening decides which file is used, passing the checks only whether it is served. With
  // "local.json,second.json" and verification on, the unsigned local.json opens and fails, and the
  // validly signed second.json is not tried, so the built-in answer is expected. With
  // "missing.json,,second.json" the first piece does not open and the empty one is dropped, so
  // second.json is served.
  const Case cases[] = {
      {"plain file, no encryption", "local.json", {{"local.json", document("drive.local.test")}},
       {kChain, kNoCrypt}, local},
      {"encrypted file", "local.json", {{"local.json", encrypted(document("drive.local.test"))}},
       {kChain}, local},
      {"encrypted file, no key file", "local.json",
       {{"local.json", encrypted(document("drive.local.test"))}}, {kChain}, kBuiltInDrive, Key::kNone},
      {"encrypted file, malformed key file", "local.json",
       {{"local.json", encrypted(document("drive.local.test"))}}, {kChain}, kBuiltInDrive,
       Key::kMalformed},
      {"plain file read as encrypted", "local.json", {{"local.json", document("drive.local.test")}},
       {kChain}, kBuiltInDrive},
      {"signed over the encrypted text, verification on", "local.json",
       {{"local.json", signedFile(encrypted(document("drive.local.test")))}}, {kChain, kVerify},
       local, Key::kDevelopment, true},
      {"signed plain file, verification on", "local.json",
       {{"local.json", signedFile(document("drive.local.test"))}}, {kChain, kVerify, kNoCrypt},
       local, Key::kDevelopment, true},
      {"unsigned file, verification on", "local.json", {{"local.json", document("drive.local.test")}},
       {kChain, kVerify, kNoCrypt}, kBuiltInDrive},
      {"first piece missing, empty pieces dropped", "missing.json,,second.json",
       {{"second.json", document("drive.second.test")}}, {kChain, kNoCrypt}, second},
      {"both exist: the first is served", "local.json,second.json",
       {{"local.json", document("drive.local.test")}, {"second.json", document("drive.second.test")}},
       {kChain, kNoCrypt}, local},
      {"broken first file with verification on: no local source", "local.json,second.json",
       {{"local.json", document("drive.local.test")},
        {"second.json", signedFile(document("drive.second.test"))}},
       {kChain, kVerify, kNoCrypt}, kBuiltInDrive},
      {"blank after the comma stays part of the name", "missing.json, second.json",
       {{"second.json", document("drive.second.test")}}, {kChain, kNoCrypt}, kBuiltInDrive},
      {"sub-folder joined with a slash", "sub/local.json",
       {{"sub/local.json", document("drive.local.test")}}, {kChain, kNoCrypt}, local},
      {"empty services", "local.json", {{"local.json", R"({"services": []})"}}, {kChain, kNoCrypt},
       kBuiltInDrive},
      {"only commas", ",,", {{"local.json", document("drive.local.test")}}, {kChain, kNoCrypt},
       kBuiltInDrive},
      {"no list", "", {{"local.json", document("drive.local.test")}}, {kChain, kNoCrypt},
       kBuiltInDrive},
      {"chain off", "local.json", {{"local.json", document("drive.local.test")}}, {kNoCrypt},
       kBuiltInDrive},
  };
  for (const Case& c : cases) {
    // A signature made with the development key passes only in a build that uses that key. The
    // unsigned row needs no such build, as it must fail with any key.
    if (c.needsDevelopmentKey && !signing) continue;
    ProgramFolder folder;
    placeKey(folder, c.key);
    // Made for every row, because writing sub/local.json needs the folder to exist.
    std::filesystem::create_directories(folder.file("sub"));
    for (const auto& file : c.files) testsupport::writeFile(folder.file(file.first), file.second);
    folder.writeSettings(settings(c.switches, values(c.list)));
    EXPECT_EQ(url(folder), c.drive) << c.what;
    // The local lookup has to agree with the plain one in every row.
    EXPECT_EQ(url(folder, "--local"), c.drive) << c.what << " (local lookup)";
  }
}

TEST(LocalFile, AnAbsolutePieceStillLiesBelowTheProgramFolder) {
  ProgramFolder folder;
  // The file does exist at the absolute path given below, so it would be served if that path were
  // used as it stands. The built-in answer shows that it was not.
  testsupport::writeFile(folder.file("local.json"), document("drive.local.test"));
  // Escaped for the settings' JSON text: Windows paths hold backslashes.
  std::string absolute;
  // Doubles each backslash, so C:\a is written as C:\\a and reads as C:\a again once the JSON is
  // parsed. Other characters are copied.
  for (char c : folder.file("local.json"))
    absolute += c == '\\' ? std::string("\\\\") : std::string(1, c);
  folder.writeSettings(settings({kChain, kNoCrypt}, values(absolute)));
  EXPECT_EQ(url(folder), kBuiltInDrive);
}

std::string swapCase(std::string text) {
  for (char& c : text)
    c = c == kdms::asciiLowerUnit(c) ? kdms::asciiUpperUnit(c) : kdms::asciiLowerUnit(c);
  return text;
}

// Through the manager in one process: the file is rewritten by domainctl's
// own commands between lookups, then a refresh names it.
TEST(LocalFile, RefreshNamingTheFileInAnotherFormReReadsIt) {
  if (!testsupport::buildUsesDevelopmentSigningKey())
    GTEST_SKIP() << "the build's signing key is not the development key";
  const std::string name = "Local@AZ[az].json";
  ProgramFolder folder;
  placeKey(folder, Key::kDevelopment);
  testsupport::writeFile(folder.file(name), signedFile(encrypted(document("drive.one.test"))));
  testsupport::writeFile(folder.file("two.json"), document("drive.two.test"));
  testsupport::writeFile(folder.file("empty.json"), R"({"services": []})");
  folder.writeSettings(settings({kChain, kVerify}, values(name)));

  const std::string key = testsupport::fixturePath("development_signing_private_key.pem");
  // Other letter case (A and Z included), "/" separators, doubled separators.
  std::string variant = folder.file("");
  variant = swapCase(variant.substr(0, variant.size() - 1)) + "//" + swapCase(name);
  // "@" and "[" are no letters: their lower-case neighbours "`" and "{" name
  // another file.
  std::string notLetters = variant;
  notLetters[notLetters.find('@')] = '`';
  notLetters[notLetters.find('[')] = '{';

  auto result = folder.batch(
      "url drive\n"
      "encrypt " + folder.file("two.json") + " -o " + folder.file("two.enc") + "\n"
      "sign --key " + key + " " + folder.file("two.enc") + " -o " + folder.file(name) + "\n"
      "url drive\n"
      "refresh " + folder.file("two.json") + "\n"
      "refresh " + notLetters + "\n"
      "url drive\n"
      "refresh " + variant + "\n"
      "url drive\n"
      "encrypt " + folder.file("empty.json") + " -o " + folder.file("empty.enc") + "\n"
      "sign --key " + key + " " + folder.file("empty.enc") + " -o " + folder.file(name) + "\n"
      "refresh " + variant + "\n"
      "url drive\n");
  // Two refreshes name no source's file, and the last re-read finds no
  // service: three errors, each on its line.
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(result.out, served("drive.one.test") + served("drive.one.test") +
                            served("drive.one.test") + "the local source re-read '" + variant +
                            "'\n" + served("drive.two.test") + served("drive.two.test"))
      << "unchanged until a refresh names the file; a re-read without a service keeps the "
         "document";
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
  EXPECT_NE(result.err.find("line 12, refresh: the local source re-read"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace e2e
