// domainctl check, the checks publish makes first and explain's account of
// the local files, run as real processes in program folders of their own.
// What check says the library would adopt is held against what the real
// library then serves from the same document.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "integrity/md5_hex.h"
#include "tests/e2e/cache_host.h"
#include "tests/e2e/program_folder.h"
#include "tests/support/crypto_fixtures.h"

namespace e2e {
namespace {

const char kChain[] = "DomainMgrUsingNewConfigMgr";
const char kVerify[] = "DomainCfgVerifySignature";
const char kNoCrypt[] = "DomainCfgLocalCustomNoCrypt";
const std::vector<std::string> kBuiltIn = {"DomainCfgLocal", "resKey", "domain_cn"};
const char kProbe[] = R"({"name": "probe", "host": "probe.test"})";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string withProbe(const std::string& services) {
  return std::string(R"({"services": [)") + kProbe + (services.empty() ? "" : ", ") + services +
         "]}";
}

// An error is one line, and names no key.
void expectOneLineWithoutKey(const testsupport::ProcessResult& result, const std::string& row) {
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << row << ": " << result.err;
  EXPECT_FALSE(contains(result.err, testsupport::developmentCipherKeyHex())) << row;
}

TEST(Check, TellsWhatTheParserDropsOrChangesAndAgreesWithTheLibrary) {
  struct Case {
    const char* row;
    std::string text;
    int exitCode;
    std::string said;  // in the output (0) or the error (1)
  } cases[] = {
      {"a good document", withProbe(""), 0, "  probe  DEFAULT  https://probe.test\n"},
      {"zone groups of the servings",
       withProbe(R"({"name": "a", "servings": [{"zoneGroup": "EU", "addresses": {"ROOT": )"
                 R"({"scheme": "http", "host": "eu.test", "port": 81}}}]})"),
       0, "  a  EU  http://eu.test:81\n  probe  DEFAULT  https://probe.test\nzone groups: DEFAULT EU\n"},
      {"no scheme", withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"host": "h"}}}]})"),
       0, "services[1] \"a\" servings[0]: no scheme: the library puts in \"https\""},
      {"a service with no servings",
       withProbe(R"({"name": "a", "servings": []})"), 0,
       "2 services:\n  a  (no serving)\n  probe  DEFAULT  https://probe.test\n"},
      {"a repeated name", withProbe(R"({"name": "probe", "scheme": "https", "host": "later.test"})"), 0,
       "services[1] \"probe\": repeats the name of services[0] \"probe\": this later entry replaces it"},
      {"a repeated zone group",
       withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"scheme": "https", "host": "1"}}},)"
                 R"({"zoneGroup": "DEFAULT", "addresses": {"ROOT": {"scheme": "https", "host": "2"}}}]})"),
       0, "servings[1]: a second serving for DEFAULT: it replaces the first"},
      {"an element that is no object", withProbe(R"("text")"), 0,
       "services[1]: is the text \"text\", not an object: skipped"},
      {"a service without a name", withProbe(R"({"host": "h"})"), 0, "services[1]: has no name: skipped"},
      {"a flat port with trailing letters", withProbe(R"({"name": "a", "scheme": "https", "host": "h", "port": "80x"})"),
       0, "\"port\" is the text \"80x\", read as 80"},
      {"a port beyond 65535",
       withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"scheme": "https", "host": "h", "port": 70000}}}]})"),
       0, "a bad port: 70000 is beyond 65535"},
      {"a ROOT port with a fraction",
       withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"scheme": "https", "host": "h", "port": 8443.7}}}]})"),
       0, "\"port\" is the number 8443.7, cut to 8443"},
      {"a ROOT port 0",
       withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"scheme": "https", "host": "h", "port": 0}}}]})"),
       0, "servings[0]: port 0 is no port: the address has none"},
      {"a flat port 0", withProbe(R"({"name": "a", "scheme": "https", "host": "h", "port": 0})"), 0,
       "services[1] \"a\": port 0 is no port: the address has none"},
      {"a ROOT without a host", withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"port": 1}}}]})"),
       0, "ROOT has no host: an empty address"},
      {"a ROOT port written as a text",
       withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"host": "h", "port": "8080"}}}]})"), 1,
       "\"port\" is the text \"8080\"; write it as a number; the library refuses the whole document"},
      {"a name that is an array", withProbe(R"({"name": ["a"], "host": "h"})"), 1,
       "services[1]: \"name\" is an array; write it as a text"},
      {"a byte-order mark", "\xEF\xBB\xBF" + withProbe(""), 1, "byte-order mark"},
      {"no JSON", "{\"services\": [", 1, "it is no JSON text ("},
      {"no JSON, told by line and column", "{\"services\": [\n{\"name\": \"a\"}\n{\"name\": \"b\"}]}", 1,
       "it is no JSON text (line 3, column 1: missing ',' or ']' in array declaration); correct it"},
      {"a root that is no object", "[]", 1, "its root is no object"},
      {"no services array", R"({"services": {}})", 1, "no \"services\" array"},
      {"no service", R"({"services": []})", 1, "(lists no service)"},
  };
  ProgramFolder folder;
  folder.writeSettings(settings({kChain, kNoCrypt},
                                {kBuiltIn, {"DomainCfgLocalCustomPath", "url", "local.json"}}));
  for (const Case& c : cases) {
    testsupport::writeFile(folder.file("local.json"), c.text);
    const testsupport::ProcessResult checked = folder.domainctl({"check", folder.file("local.json")});
    EXPECT_EQ(checked.exitCode, c.exitCode) << c.row << ": " << checked.out << checked.err;
    EXPECT_TRUE(contains(c.exitCode == 0 ? checked.out : checked.err, c.said))
        << c.row << ":\n" << checked.out << checked.err;
    if (c.exitCode != 0) expectOneLineWithoutKey(checked, c.row);
    // The library, reading the same file as its local source, serves it
    // exactly when check says it would adopt it.
    const testsupport::ProcessResult served = folder.domainctl({"url", "probe"});
    EXPECT_EQ(served.exitCode == 0, c.exitCode == 0) << c.row << ": " << served.out << served.err;
  }
}

TEST(Check, AServiceListedForAnEmptySchemeKeepsIt) {
  ProgramFolder folder;
  folder.writeSettings(settings({}, {kBuiltIn, {"DomainCfgAllowEmptySchemeServices", "value", "a"}}));
  testsupport::writeFile(folder.file("doc.json"),
                         R"({"services": [{"name": "a", "host": "h"}, {"name": "b", "host": "h"}]})");
  const testsupport::ProcessResult result = folder.domainctl({"check", folder.file("doc.json")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "services[0] \"a\": no scheme, kept empty")) << result.out;
  EXPECT_TRUE(contains(result.out, "services[1] \"b\": no scheme: the library puts in \"https\""))
      << result.out;
}

TEST(Check, ASourceAppliesItsSignatureDigestAndDecryption) {
  const std::string document = withProbe("");
  const std::string encrypted = testsupport::urlSafe(
      testsupport::encryptDocument(document, testsupport::developmentCipherKeyHex()));
  ProgramFolder folder;
  testsupport::addDevelopmentKey(folder);
  // A signing pair of one's own, which the library was not built with.
  ASSERT_EQ(folder.domainctl({"keygen", "--signing", folder.file("own.pem"), folder.file("own.hex")})
                .exitCode,
            0);
  testsupport::writeFile(folder.file("encrypted.cfg"), encrypted);
  const testsupport::ProcessResult ownSigned = folder.domainctl(
      {"sign", "--key", folder.file("own.pem"), folder.file("encrypted.cfg"), "-o", folder.file("own.cfg")});
  ASSERT_EQ(ownSigned.exitCode, 0) << ownSigned.err;
  testsupport::writeFile(folder.file("plain.json"), document);
  const bool signing = testsupport::buildUsesDevelopmentSigningKey();
  if (signing) testsupport::writeFile(folder.file("signed.cfg"), testsupport::signedFile(encrypted));

  struct Case {
    const char* row;
    std::vector<std::string> switches;
    std::string file;
    int exitCode;
    std::string said;
  } cases[] = {
      {"encrypted, no signature check", {}, "encrypted.cfg", 0,
       "decrypted with the program folder's domaincfg.key"},
      {"plain text read as encrypted", {}, "plain.json", 1, "(does not decrypt)"},
      {"plain text, encryption off", {kNoCrypt}, "plain.json", 0, "read as plain text"},
      {"signed with one's own pair", {kVerify}, "own.cfg", 1,
       "(bad signature): its embedded signature does not verify: the library verifies with the "
       "public key it was built with (DOMAINSVC_SIGNING_PUBLIC_KEY)"},
      {"not signed", {kVerify}, "encrypted.cfg", 1, "(bad signature)"},
      {"signed with the build's key", {kVerify}, signing ? "signed.cfg" : "", 0,
       "embedded signature verified"},
  };
  for (const Case& c : cases) {
    if (c.file.empty()) {
      std::printf("row \"%s\" needs the development signing key, which this build lacks\n", c.row);
      continue;
    }
    folder.writeSettings(settings(c.switches, {kBuiltIn}));
    const testsupport::ProcessResult result =
        folder.domainctl({"check", folder.file(c.file), "--source", "local"});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.row << ": " << result.out << result.err;
    EXPECT_TRUE(contains(c.exitCode == 0 ? result.out : result.err, c.said))
        << c.row << ":\n" << result.out << result.err;
    if (c.exitCode != 0) expectOneLineWithoutKey(result, c.row);
  }

  folder.remove("domaincfg.key");
  folder.writeSettings(settings({}, {kBuiltIn}));
  const testsupport::ProcessResult noKey =
      folder.domainctl({"check", folder.file("encrypted.cfg"), "--source", "local"});
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_TRUE(contains(noKey.err, "(no cipher key): it cannot be decrypted: '")) << noKey.err;
  EXPECT_TRUE(contains(noKey.err, "domaincfg.key' does not exist")) << noKey.err;
}

TEST(Check, ACacheFileIsCheckedAgainstItsStoredDigest) {
  CacheHost host;
  const std::string path = host.publish("online", host.document("a.json", {{"account", "a.test"}}));
  ASSERT_FALSE(path.empty());
  const std::string shown = systemPath(path);
  for (const char* source : {"online", "account-custom", "account-region"}) {
    const testsupport::ProcessResult result = host.domainctl({"check", shown, "--source", source});
    EXPECT_EQ(result.exitCode, 0) << source << ": " << result.err;
    EXPECT_TRUE(contains(result.out, "digest matches CfgSign\\domain_")) << source << result.out;
    EXPECT_TRUE(contains(result.out, "  account  DEFAULT  https://a.test\n")) << result.out;
  }
  host.placeCache(path, testsupport::readFile(shown), std::string(32, '0'), "dsvc-e2e-unheard");
  const testsupport::ProcessResult mismatch = host.domainctl({"check", shown, "--source", "online"});
  EXPECT_EQ(mismatch.exitCode, 1);
  EXPECT_TRUE(contains(mismatch.err, "(digest mismatch)")) << mismatch.err;
  expectOneLineWithoutKey(mismatch, "digest mismatch");
  const std::string other = host.folderFile("other.cfg");
  testsupport::writeFile(other, testsupport::readFile(shown));
  const testsupport::ProcessResult noDigest = host.domainctl({"check", other, "--source", "online"});
  EXPECT_EQ(noDigest.exitCode, 1);
  EXPECT_TRUE(contains(noDigest.err, "no digest is stored for it (CfgSign\\other.cfg")) << noDigest.err;
}

TEST(Check, WrongCallsExitWithTwo) {
  ProgramFolder folder;
  folder.writeSettings(settings({}, {kBuiltIn}));
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"check"}, "check takes one file"},
      {{"check", "a", "b"}, "check takes one file"},
      {{"check", "a", "--source"}, "--source takes one source"},
      {{"check", "a", "--source", "builtin"}, "unknown source 'builtin'"},
      {{"check", "a", "--source", "local", "--source", "online"}, "--source takes one source"},
      {{"check", "a", "--other"}, "unknown option '--other'"},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessResult result = folder.domainctl(c.args);
    EXPECT_EQ(result.exitCode, 2) << c.said;
    EXPECT_EQ(result.err.rfind("domainctl: " + c.said, 0), 0u) << result.err;
    EXPECT_TRUE(contains(result.err, "usage:\n  domainctl check FILE")) << result.err;
  }
  // A file missing and a folder, which cannot be read, are told apart, also when
  // named in the library's form (as its cache paths are).
  std::filesystem::create_directories(std::filesystem::u8path(folder.file("folder.json")));
  for (const bool libraryForm : {false, true}) {
    for (const auto& row : {std::make_pair("none.json", "(missing): it does not exist"),
                            std::make_pair("folder.json",
                                            "(unreadable): it is a folder, not a file; name the "
                                            "document file itself")}) {
      std::string path = folder.file(row.first);
      if (libraryForm) std::replace(path.begin(), path.end(), '/', '\\');
      const testsupport::ProcessResult result = folder.domainctl({"check", path});
      EXPECT_EQ(result.exitCode, 1) << path;
      EXPECT_TRUE(contains(result.err, row.second)) << path << ": " << result.err;
    }
  }
}

TEST(Publish, RefusesADocumentTheLibraryWouldRefuseUnlessForced) {
  CacheHost host;
  const std::vector<std::string> params = {
      "https://cfg.example.test/online/ahttps://cfg.example.test/online/b"};
  const std::string cache =
      systemPath(host.domainFolder() + "\\domain_" + kdms::md5Hex(params[0]) + ".cfg");
  struct Case {
    const char* row;
    std::string text;
    std::string said;
  } cases[] = {
      {"no service", R"({"services": []})", "(lists no service)"},
      {"a conversion error", R"({"services": [{"name": {}}]})", "\"name\" is an object"},
      {"no JSON", "not a document", "it is no JSON text"},
  };
  for (const Case& c : cases) {
    const std::string file = host.folderFile("bad.json");
    testsupport::writeFile(file, c.text);
    const testsupport::ProcessResult refused = host.domainctl({"publish", "online", file});
    EXPECT_EQ(refused.exitCode, 1) << c.row;
    EXPECT_TRUE(contains(refused.err, c.said)) << c.row << ": " << refused.err;
    EXPECT_TRUE(contains(refused.err, "nothing published")) << refused.err;
    expectOneLineWithoutKey(refused, c.row);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(cache))) << c.row;
  }
  // Forced, it is published; the path printed is the one a shell uses.
  const testsupport::ProcessResult forced =
      host.domainctl({"publish", "online", host.folderFile("bad.json"), "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(forced.out, cache + "\n");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(cache)));
}

TEST(Explain, ListsEveryLocalFileAndWhyItIsNotServed) {
  const std::string good = withProbe("");
  struct Case {
    const char* row;
    std::string list;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> switches;
    std::vector<std::string> said;  // the lines after the folder, in order
  } cases[] = {
      {"missing, then a garbage file, then a good one", "missing.json,garbage.json,good.json",
       {{"garbage.json", "garbage"}, {"good.json", good}},
       {kChain, kNoCrypt},
       {"missing.json: missing\n",
        "garbage.json: not served, does not parse: it is no JSON text (",
        "; the local source is dropped from the chain\n",
        "good.json: not read, an earlier file opened (on its own: adopted)\n"}},
      {"a file without services", "empty.json", {{"empty.json", R"({"services": []})"}},
       {kChain, kNoCrypt}, {"empty.json: not served, lists no service: "}},
      {"a plain file read as encrypted", "plain.json", {{"plain.json", good}}, {kChain},
       {"plain.json: not served, does not decrypt: "}},
      {"an unsigned file while signatures are checked", "plain.json", {{"plain.json", good}},
       {kChain, kNoCrypt, kVerify},
       {"plain.json: not served, bad signature: its embedded signature does not verify: the "
        "library verifies with the public key it was built with (DOMAINSVC_SIGNING_PUBLIC_KEY)"}},
      {"a good file", "good.json", {{"good.json", good}}, {kChain, kNoCrypt}, {"good.json: served\n"}},
      {"a missing file between the one read and a later one", "good.json,missing.json,later.json",
       {{"good.json", good}, {"later.json", "garbage"}},
       {kChain, kNoCrypt},
       {"good.json: served\n", "missing.json: missing\n",
        "later.json: not read, an earlier file opened (on its own: does not parse)\n"}},
  };
  for (const Case& c : cases) {
    ProgramFolder folder;
    testsupport::addDevelopmentKey(folder);
    for (const auto& file : c.files) testsupport::writeFile(folder.file(file.first), file.second);
    folder.writeSettings(settings(c.switches, {kBuiltIn, {"DomainCfgLocalCustomPath", "url", c.list}}));
    const testsupport::ProcessResult result = folder.domainctl({"explain", "probe"});
    EXPECT_TRUE(contains(result.out, "local files (\"DomainCfgLocalCustomPath\"), the first that "
                                     "opens is read:\n  - "))
        << c.row << ":\n" << result.out;
    size_t at = 0;
    for (const std::string& part : c.said) {
      const size_t found = result.out.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.row << ": no \"" << part << "\" in\n" << result.out;
      if (found != std::string::npos) at = found + part.size();
    }
    EXPECT_EQ(result.exitCode, c.said.front() == "good.json: served\n" ? 0 : 1) << c.row;
  }
  ProgramFolder none;
  none.writeSettings(settings({kChain}, {kBuiltIn}));
  EXPECT_TRUE(contains(none.domainctl({"explain", "account"}).out,
                       "local files: none configured (\"DomainCfgLocalCustomPath\")\n"));
}

// A former name that a source still lists answers as itself: its alias is
// asked only when no source holds the name.
TEST(Explain, AsksTheAliasOnlyWhenNoSourceHoldsTheName) {
  ProgramFolder folder;
  testsupport::writeFile(folder.file("own.json"),
                         R"({"services": [{"name": "passport", "host": "old.test"}]})");
  folder.writeSettings(settings({kChain, kNoCrypt, "DomainServiceNameFallback"},
                                {kBuiltIn, {"DomainCfgLocalCustomPath", "url", "own.json"}}));
  const testsupport::ProcessResult held = folder.domainctl({"explain", "passport"});
  EXPECT_EQ(held.exitCode, 0) << held.err;
  EXPECT_TRUE(contains(held.out, "local: answers https://old.test\n")) << held.out;
  EXPECT_FALSE(contains(held.out, "asked again")) << held.out;

  const testsupport::ProcessResult former = folder.domainctl({"explain", "login"});
  EXPECT_EQ(former.exitCode, 0) << former.err;
  EXPECT_TRUE(contains(former.out, "no source answers it; asked again as its former name's alias "
                                   "\"account\":\n"))
      << former.out;
  EXPECT_TRUE(contains(former.out, "built-in: answers https://account.dazidu.cn\n")) << former.out;
}

}  // namespace
}  // namespace e2e
