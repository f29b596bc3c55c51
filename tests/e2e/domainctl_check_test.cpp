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
#ifndef _WIN32
#include "tests/support/special_files.h"
#endif

namespace e2e {
namespace {

// Names of on/off settings. settings() takes those to be turned on as its first argument, so a
// name left out of that list stays off. explain's text names them as switches.NAME.
const char kChain[] = "DomainMgrUsingNewConfigMgr";
// Off in most settings here, so unsigned test files load. A row that turns it on expects a refusal
// unless the file carries a signature made with the key pair the build knows.
const char kVerify[] = "DomainCfgVerifySignature";
// Turned on wherever a test has the local source read plain JSON. Without it the local source
// tries to decrypt the file first, and a plain document ends in "(does not decrypt)".
const char kNoCrypt[] = "DomainCfgLocalCustomNoCrypt";
// A value setting is a triple of name, field and value, the same shape as
// {"DomainCfgLocalCustomPath", "url", "local.json"} below. This triple goes into the settings the
// tests write through settings(), next to the ones a test is about.
const std::vector<std::string> kBuiltIn = {"DomainCfgLocal", "resKey", "domain_cn"};
const char kProbe[] = R"({"name": "probe", "host": "probe.test"})";

// An empty part is found in any text, so a table row with an empty expected text would check
// nothing.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Puts the marker first, so the first entry a caller passes is services[1] in check's notes. The
// argument is raw JSON and may hold several entries or a broken one, such as null. With an empty
// argument the comma is left out too, since a trailing comma would make the document invalid JSON.
std::string withProbe(const std::string& services) {
  return std::string(R"({"services": [)") + kProbe + (services.empty() ? "" : ", ") + services +
         "]}";
}

// An error is one line, and names no key.
void expectOneLineWithoutKey(const testsupport::ProcessResult& result, const std::string& row) {
  // Counting newlines catches both a message that spills over several lines, as a quoted parser
  // error might, and one that lacks its closing newline. Exactly one is allowed on the whole error
  // stream.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << row << ": " << result.err;
  EXPECT_FALSE(contains(result.err, testsupport::developmentCipherKeyHex())) << row;
}

// Holds two programs' views of one file together: check's verdict and wording, and whether a
// separate url run can then serve the marker service. A change to the library's parser that check
// does not follow shows up as a disagreement in the second comparison.
TEST(Check, TellsWhatTheParserDropsOrChangesAndAgreesWithTheLibrary) {
  // Rows come in near pairs that mark the border between a note and a refusal. A flat port "80x"
  // is read as 80, while a ROOT port "8080" written as text refuses the whole document. A ROOT
  // port of 2147483647 still fits a signed 32-bit number and is only noted as beyond 65535, while
  // 3000000000 does not fit and refuses the document.
  struct Case {
    const char* row;
    std::string text;
    // Drives three things: the exit code of check, which stream is searched for the expected text,
    // and whether the library is expected to serve the marker.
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
      {"no JSON, a value that is none", "{\"services\": x}", 1,
       "it is no JSON text (line 1, column 14: syntax error: value, object or array expected); correct it"},
      {"no JSON, its lines ended by CR alone", "{\"services\": [\r{\"name\": \"a\"}\r{\"name\": \"b\"}]}", 1,
       "it is no JSON text (line 3, column 1: missing ',' or ']' in array declaration); correct it"},
      {"an element that is null", withProbe("null"), 0, "services[1]: is null, not an object: skipped"},
      {"a serving that is no object", withProbe(R"({"name": "a", "servings": [1, {"addresses": {"ROOT": {"host": "h"}}}]})"),
       0, "services[1] \"a\" servings[0]: is the number 1, not an object: skipped"},
      {"a zone group that is an array",
       withProbe(R"({"name": "a", "servings": [{"zoneGroup": ["EU"], "addresses": {"ROOT": {"host": "h"}}}]})"), 1,
       "services[1] \"a\" servings[0]: \"zoneGroup\" is an array; write it as a text; the library refuses the "
       "whole document"},
      {"a ROOT scheme that is an object",
       withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"host": "h", "scheme": {}}}}]})"), 1,
       "services[1] \"a\" servings[0]: \"scheme\" is an object; write it as a text; the library refuses the "
       "whole document"},
      {"a ROOT port beyond 32 bits",
       withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"host": "h", "port": 3000000000}}}]})"), 1,
       "services[1] \"a\" servings[0]: \"port\" is the number 3000000000, beyond 32 bits; write a port from 1 "
       "to 65535; the library refuses the whole document"},
      {"the largest ROOT port of 32 bits",
       withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"host": "h", "port": 2147483647}}}]})"), 0,
       "a bad port: 2147483647 is beyond 65535"},
      {"a root that is no object", "[]", 1, "its root is no object"},
      {"no services array", R"({"services": {}})", 1, "no \"services\" array"},
      {"no service", R"({"services": []})", 1, "(lists no service)"},
      {"an empty file", "", 1, "(does not parse): it is empty; write a document with a \"services\" array"},
  };
  // One folder serves all rows, and only local.json changes between them. The chain switch is
  // needed because without it only the built-in source is built, and the url run would never look
  // at local.json.
  ProgramFolder folder;
  folder.writeSettings(settings({kChain, kNoCrypt},
                                {kBuiltIn, {"DomainCfgLocalCustomPath", "url", "local.json"}}));
  for (const Case& c : cases) {
    // Written before both runs, so check and the library read the same bytes. Moving it between
    // the two runs would compare a verdict on one document with the serving of another.
    testsupport::writeFile(folder.file("local.json"), c.text);
    const testsupport::ProcessResult checked = folder.domainctl({"check", folder.file("local.json")});
    EXPECT_EQ(checked.exitCode, c.exitCode) << c.row << ": " << checked.out << checked.err;
    EXPECT_TRUE(contains(c.exitCode == 0 ? checked.out : checked.err, c.said))
        << c.row << ":\n" << checked.out << checked.err;
    if (c.exitCode != 0) expectOneLineWithoutKey(checked, c.row);
    // The library, reading the same file as its local source, serves it
    // exactly when check says it would adopt it.
    const testsupport::ProcessResult served = folder.domainctl({"url", "probe"});
    // Compares success with success and not the two codes themselves, so url may fail with a code
    // other than check's.
    EXPECT_EQ(served.exitCode == 0, c.exitCode == 0) << c.row << ": " << served.out << served.err;
  }
}

// check's whole account of an adopted document: its services by name, each
// zone group of a service in order, the zone groups of the document, the
// notes, the verdict.
TEST(Check, PrintsEachServiceAndZoneGroupInOrder) {
  // No switch is on, although doc.json is plain text. check without --source judges the text as it
  // stands, so neither the chain nor the encryption setting matters here.
  ProgramFolder folder;
  folder.writeSettings(settings({}, {kBuiltIn}));
  const std::string file = folder.file("doc.json");
  // The first document lists z before a and US before EU, while the output has a before z and EU
  // before US, so printing in document order would fail. Service a has a port but no host: its
  // address is empty, yet its DEFAULT zone group still counts, giving "DEFAULT EU US". The second
  // document covers the singular "1 service" and a document with no zone group at all.
  struct Case {
    std::string text;
    std::string out;
  } cases[] = {
      {R"({"services": [{"name": "z", "servings": [)"
       R"({"zoneGroup": "US", "addresses": {"ROOT": {"scheme": "https", "host": "us.test"}}},)"
       R"({"zoneGroup": "EU", "addresses": {"ROOT": {"scheme": "http", "host": "eu.test", "port": 8080}}}]},)"
       R"({"name": "a", "servings": [{"addresses": {"ROOT": {"scheme": "https", "port": 1}}}]}]})",
       "2 services:\n"
       "  a  DEFAULT  (empty address: answers nothing)\n"
       "  z  EU  http://eu.test:8080\n"
       "  z  US  https://us.test\n"
       "zone groups: DEFAULT EU US\n"
       "entries the library drops or changes:\n"
       "  services[1] \"a\" servings[0]: ROOT has no host: an empty address, which answers nothing "
       "(scheme, port and path are not read)\n"},
      {R"({"services": [{"name": "only", "servings": []}]})",
       "1 service:\n"
       "  only  (no serving)\n"
       "zone groups: none\n"
       "entries the library drops or changes:\n"
       "  services[0] \"only\": has no serving: it answers for no zone group\n"},
  };
  for (const Case& c : cases) {
    testsupport::writeFile(file, c.text);
    const testsupport::ProcessResult checked = folder.domainctl({"check", file});
    EXPECT_EQ(checked.exitCode, 0) << c.text << ": " << checked.err;
    // The whole output is compared, so an extra line anywhere fails the test. The verdict is
    // appended here because it holds the folder's path, which differs between runs and so cannot
    // stand in the table.
    EXPECT_EQ(checked.out, c.out + "'" + systemPath(file) + "' would be adopted\n") << c.text;
    EXPECT_EQ(checked.err, "");
  }
}

// The notes of what the library drops or changes, each in its exact words
// and place, for documents the library still adopts (and serves).
TEST(Check, NotesEachEntryTheLibraryReadsOtherThanWritten) {
  // Like withProbe, with an "applications" value in front. The value is raw JSON, so a row can
  // pass the number 1 where an object belongs. The marker stays at services[0], and the service
  // under test is services[1].
  const auto withApplications = [](const std::string& applications, const std::string& service) {
    return std::string(R"({"applications": )") + applications + R"(, "services": [)" + kProbe +
           ", " + service + "]}";
  };
  // The marker has no scheme, so this note appears for every document in the table. It also means
  // the heading that introduces the notes is present even where a row's own service earns none, as
  // with port 65535.
  const std::string probe = "services[0] \"probe\": no scheme: the library puts in \"https\"";
  struct Case {
    std::string text;
    // The complete list in the order printed, not a selection. Notes about "applications" come
    // before those about services, which is why two rows have the marker's note second. Notes that
    // a value is fine do not exist, so port 65535, the top of the range, leaves only the marker's
    // note.
    std::vector<std::string> notes;
  } cases[] = {
      {withProbe(R"({"name": 5, "scheme": "https", "host": "h"})"),
       {probe, "services[1]: \"name\" is the number 5, read as the text \"5\""}},
      {withProbe(R"({"name": "a", "servings": []})"),
       {probe, "services[1] \"a\": has no serving: it answers for no zone group"}},
      {withProbe(R"({"name": "a", "servings": [{"zoneGroup": "", "addresses": {"ROOT": {"scheme": "https", "host": "1"}}},)"
                 R"({"addresses": {"ROOT": {"scheme": "https", "host": "2"}}}]})"),
       {probe, "services[1] \"a\" servings[1]: a second serving for DEFAULT: it replaces the first"}},
      {withProbe(R"({"name": "a", "servings": {}, "scheme": "https", "host": "h"})"),
       {probe, "services[1] \"a\": \"servings\" is an object, not an array: read in the flat form"}},
      {withApplications(R"({"defaultDomain": "example.test"})", R"({"name": "a", "scheme": "https"})"),
       {probe, "services[1] \"a\": no host: applications.defaultDomain \"example.test\" is used"}},
      {withProbe(R"({"name": "a", "scheme": "https"})"),
       {probe, "services[1] \"a\": no host, and no applications.defaultDomain: an address without a host"}},
      {withApplications("1", R"({"name": "a", "scheme": "https", "host": "h"})"),
       {"applications: is the number 1, not an object: no default domain", probe}},
      {withApplications(R"({"defaultDomain": []})", R"({"name": "a", "scheme": "https", "host": "h"})"),
       {"applications: \"defaultDomain\" is an array: no default domain", probe}},
      {withProbe(R"({"name": "a", "scheme": "https", "host": "h", "port": 1.5})"),
       {probe, "services[1] \"a\": \"port\" is the number 1.5, not a whole number: no port"}},
      {withProbe(R"({"name": "a", "scheme": "https", "host": "h", "port": "0"})"),
       {probe, "services[1] \"a\": port 0 is no port: the address has none"}},
      {withProbe(R"({"name": "a", "scheme": "https", "host": "h", "path": []})"),
       {probe, "services[1] \"a\": \"path\" is an array: the library empties this address, which then "
        "answers nothing"}},
      {withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"scheme": "https", "host": "h", "port": true}}}]})"),
       {probe, "services[1] \"a\" servings[0]: \"port\" is true, read as 1"}},
      {withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"scheme": "https", "host": "h", "port": 8443.1234567}}}]})"),
       {probe, "services[1] \"a\" servings[0]: \"port\" is the number 8443.1234567, cut to 8443"}},
      {withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"scheme": "https", "host": "h", "port": -1}}}]})"),
       {probe, "services[1] \"a\" servings[0]: port -1 is negative: no port"}},
      {withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": 1}}]})"),
       {probe, "services[1] \"a\" servings[0]: no \"ROOT\" object in \"addresses\" (only ROOT is read): an "
        "empty address, which answers nothing"}},
      {withProbe(R"({"name": "a", "servings": [{"addresses": {"ROOT": {"scheme": "https", "host": "h", "port": 65535}}}]})"),
       {probe}},
      {withProbe(R"({"name": "a", "scheme": "https", "host": "1"}, {"name": "a", "scheme": "https", "host": "2"}, )"
                 R"({"name": "a", "scheme": "https", "host": "3"})"),
       {probe, "services[2] \"a\": repeats the name of services[1] \"a\": this later entry replaces it",
        "services[3] \"a\": repeats the name of services[1] \"a\": this later entry replaces it"}},
      {withProbe(R"({"name": "a", "servings": [{"addresses": []}]})"),
       {probe, "services[1] \"a\" servings[0]: \"addresses\" is an array, not an object: an empty address, "
        "which answers nothing"}},
  };
  ProgramFolder folder;
  folder.writeSettings(settings({kChain, kNoCrypt},
                                {kBuiltIn, {"DomainCfgLocalCustomPath", "url", "local.json"}}));
  const std::string file = folder.file("local.json");
  for (const Case& c : cases) {
    testsupport::writeFile(file, c.text);
    const testsupport::ProcessResult checked = folder.domainctl({"check", file});
    EXPECT_EQ(checked.exitCode, 0) << c.text << ": " << checked.err;
    const std::string heading = "entries the library drops or changes:\n";
    // The block of notes starts right after this heading.
    const size_t from = checked.out.find(heading);
    // The verdict line opens with a quote at the start of a line, while notes are indented by two
    // spaces, so the last newline followed by a quote is the one that ends the final note.
    const size_t to = checked.out.rfind("\n'");
    // These two must stop the test and not just report: the range below is computed from both
    // positions, and npos in that arithmetic would pick out meaningless text.
    ASSERT_NE(from, std::string::npos) << c.text << ":\n" << checked.out;
    ASSERT_NE(to, std::string::npos) << checked.out;
    std::string expected;
    for (const std::string& note : c.notes) expected += "  " + note + "\n";
    // The range keeps the final newline, to match the one each expected note ends with. The
    // heading is 38 characters long, so with from at 60 and to at 200 the text starts at 98 and is
    // 201 - 98 = 103 characters long, ending with the newline at 200.
    EXPECT_EQ(checked.out.substr(from + heading.size(), to + 1 - from - heading.size()), expected)
        << c.text;
    // Confirms with the real library that a document with notes is still adopted, since the marker
    // can be answered only from this file.
    EXPECT_EQ(folder.domainctl({"url", "probe"}).exitCode, 0) << c.text << ": the library serves it";
  }
}

TEST(Check, AServiceListedForAnEmptySchemeKeepsIt) {
  ProgramFolder folder;
  // Two services that differ only in name, of which the setting lists just "a". That shows the
  // exception goes by service name, and that check reads the program folder's settings even
  // without --source.
  folder.writeSettings(settings({}, {kBuiltIn, {"DomainCfgAllowEmptySchemeServices", "value", "a"}}));
  testsupport::writeFile(folder.file("doc.json"),
                         R"({"services": [{"name": "a", "host": "h"}, {"name": "b", "host": "h"}]})");
  const testsupport::ProcessResult result = folder.domainctl({"check", folder.file("doc.json")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "services[0] \"a\": no scheme, kept empty")) << result.out;
  EXPECT_TRUE(contains(result.out, "services[1] \"b\": no scheme: the library puts in \"https\""))
      << result.out;
}

// With --source, check first puts a file through the steps that source would apply under the
// folder's current settings, and only then judges the document. The rows vary the file and the
// switches, so each step is seen both passing and failing.
TEST(Check, ASourceAppliesItsSignatureDigestAndDecryption) {
  const std::string document = withProbe("");
  // Encrypted with the same development key that addDevelopmentKey puts in the folder. If the two
  // differed, the rows expecting decryption would fail with "(does not decrypt)".
  const std::string encrypted = testsupport::urlSafe(
      testsupport::encryptDocument(document, testsupport::developmentCipherKeyHex()));
  ProgramFolder folder;
  testsupport::addDevelopmentKey(folder);
  // A signing pair of one's own, which the library was not built with.
  ASSERT_EQ(folder.domainctl({"keygen", "--signing", folder.file("own.pem"), folder.file("own.hex")})
                .exitCode,
            0);
  testsupport::writeFile(folder.file("encrypted.cfg"), encrypted);
  // Signs the encrypted text, so the signature is the outer layer and encryption the inner one.
  // Reading goes the other way round: the signature is verified or taken off first, and what
  // remains is decrypted.
  const testsupport::ProcessResult ownSigned = folder.domainctl(
      {"sign", "--key", folder.file("own.pem"), folder.file("encrypted.cfg"), "-o", folder.file("own.cfg")});
  ASSERT_EQ(ownSigned.exitCode, 0) << ownSigned.err;
  testsupport::writeFile(folder.file("plain.json"), document);
  // Only a build that carries the development public key can verify a file signed with the
  // development key. In other builds signed.cfg is not made, and its row gets an empty file name.
  const bool signing = testsupport::buildUsesDevelopmentSigningKey();
  if (signing) testsupport::writeFile(folder.file("signed.cfg"), testsupport::signedFile(encrypted));

  // The switches decide which steps run, not the look of the file. plain.json fails with no
  // switches because decryption is tried on it, and passes with encryption off. own.cfg is well
  // signed and still fails, because the library trusts only the public key built into it.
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
    // An empty name marks a row this build cannot run. Without the skip, check would be given the
    // bare folder path and fail for a reason that has nothing to do with signatures. The message
    // keeps the gap visible in the test log.
    if (c.file.empty()) {
      std::printf("row \"%s\" needs the development signing key, which this build lacks\n", c.row);
      continue;
    }
    // Each domainctl call is a process of its own that reads the settings from the folder, so
    // writing them before the call is enough to change its behaviour.
    folder.writeSettings(settings(c.switches, {kBuiltIn}));
    const testsupport::ProcessResult result =
        folder.domainctl({"check", folder.file(c.file), "--source", "local"});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.row << ": " << result.out << result.err;
    EXPECT_TRUE(contains(c.exitCode == 0 ? result.out : result.err, c.said))
        << c.row << ":\n" << result.out << result.err;
    if (c.exitCode != 0) {
      expectOneLineWithoutKey(result, c.row);
      // The step it failed, and every one after, is listed as passed nowhere.
      EXPECT_FALSE(contains(result.out, "verified")) << c.row << ":\n" << result.out;
      // Only the steps that passed may be listed. The row signed with one's own pair, for example,
      // fails at the signature, so decryption must not be reported, although the folder's key
      // could have decrypted the content.
      EXPECT_FALSE(contains(result.out, "decrypted with")) << c.row << ":\n" << result.out;
    }
  }

  // What fetch applies to a served document while signatures are not
  // checked: a signature taken off unchecked, or none there.
  folder.writeSettings(settings({}, {kBuiltIn}));
  // The same two files with verification off. own.cfg has a signature that would not verify, yet
  // it is accepted once that signature is stripped, and encrypted.cfg has none to strip. The
  // output must tell these two cases apart.
  for (const auto& row : {std::make_pair("own.cfg", "signature taken off unchecked (DomainCfgVerifySignature is off)\n"),
                          std::make_pair("encrypted.cfg", "no signature (DomainCfgVerifySignature is off)\n")}) {
    const testsupport::ProcessResult served =
        folder.domainctl({"check", folder.file(row.first), "--source", "served"});
    EXPECT_EQ(served.exitCode, 0) << row.first << ": " << served.err;
    // rfind with position 0 can match only at the start, so this is a prefix test. It fixes the
    // order of the first two lines as signature, then decryption, and leaves the document's
    // account after them unchecked.
    EXPECT_EQ(served.out.rfind(std::string(row.second) + "decrypted with the program folder's domaincfg.key\n", 0), 0u)
        << row.first << ":\n" << served.out;
  }
  // For a served document a missing file is reported in words of its own, without the "(missing)"
  // reason that a check without --source gives. Output stays empty because no step was reached.
  const testsupport::ProcessResult missing =
      folder.domainctl({"check", folder.file("missing.cfg"), "--source", "served"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "domainctl: cannot read '" + systemPath(folder.file("missing.cfg")) +
                             "'; check its name and that you may read it\n");

  // Has to come after the rows above, which need the key to decrypt. From here on the same
  // encrypted.cfg fails only because the key is gone. The local source names the key file that
  // does not exist, while the served source speaks of a folder without a valid key.
  folder.remove("domaincfg.key");
  folder.writeSettings(settings({}, {kBuiltIn}));
  const testsupport::ProcessResult noKey =
      folder.domainctl({"check", folder.file("encrypted.cfg"), "--source", "local"});
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_TRUE(contains(noKey.err, "(no cipher key): it cannot be decrypted: '")) << noKey.err;
  EXPECT_TRUE(contains(noKey.err, "domaincfg.key' does not exist")) << noKey.err;
  const testsupport::ProcessResult servedNoKey =
      folder.domainctl({"check", folder.file("encrypted.cfg"), "--source", "served"});
  EXPECT_EQ(servedNoKey.exitCode, 1);
  EXPECT_TRUE(contains(servedNoKey.err, "(no cipher key): it cannot be decrypted: the program folder "
                                        "holds no valid domaincfg.key"))
      << servedNoKey.err;
}

TEST(Check, ACacheFileIsCheckedAgainstItsStoredDigest) {
  CacheHost host;
  // The returned path is in the library's form, with backslashes. systemPath turns it into the
  // form needed to open the file or pass it on a command line, so both forms are kept: shown for
  // reading and checking, path for placing the cache again.
  const std::string path = host.publish("online", host.document("a.json", {{"account", "a.test"}}));
  ASSERT_FALSE(path.empty());
  const std::string shown = systemPath(path);
  // One published file passes for all three sources, since for each of them the digest is looked
  // up by the file's own name under CfgSign.
  for (const char* source : {"online", "account-custom", "account-region"}) {
    const testsupport::ProcessResult result = host.domainctl({"check", shown, "--source", source});
    EXPECT_EQ(result.exitCode, 0) << source << ": " << result.err;
    EXPECT_TRUE(contains(result.out, "digest matches CfgSign\\domain_")) << source << result.out;
    EXPECT_TRUE(contains(result.out, "  account  DEFAULT  https://a.test\n")) << result.out;
  }
  // Puts the same content back with another digest, so the document itself is still good and the
  // mismatch can come only from the stored digest.
  host.placeCache(path, testsupport::readFile(shown), std::string(32, '0'), "dsvc-e2e-unheard");
  const testsupport::ProcessResult mismatch = host.domainctl({"check", shown, "--source", "online"});
  EXPECT_EQ(mismatch.exitCode, 1);
  EXPECT_TRUE(contains(mismatch.err, "(digest mismatch)")) << mismatch.err;
  expectOneLineWithoutKey(mismatch, "digest mismatch");
  // A copy with the same bytes under another name. Digests are found by file name, so none exists
  // for other.cfg, and that must be refused with its own message and not as a mismatch.
  const std::string other = host.folderFile("other.cfg");
  testsupport::writeFile(other, testsupport::readFile(shown));
  const testsupport::ProcessResult noDigest = host.domainctl({"check", other, "--source", "online"});
  EXPECT_EQ(noDigest.exitCode, 1);
  EXPECT_TRUE(contains(noDigest.err, "no digest is stored for it (CfgSign\\other.cfg")) << noDigest.err;
}

// Exit code 2 is for a call that is wrong in itself, 1 for a file or document that fails. No file
// named "a" is created here, so these calls must be turned down on their arguments before any file
// is looked for; otherwise they would end with 1.
TEST(Check, WrongCallsExitWithTwo) {
  ProgramFolder folder;
  folder.writeSettings(settings({}, {kBuiltIn}));
  // An empty file name counts as no file. A second --source is refused although both names are
  // valid, so neither silently wins. The built-in document is no source for check, hence "builtin"
  // is unknown.
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"check"}, "check takes one file"},
      {{"check", "a", "b"}, "check takes one file"},
      {{"check", ""}, "check takes one file"},
      {{"check", "a", "--source"}, "--source takes one source"},
      {{"check", "a", "--source", "builtin"}, "unknown source 'builtin'"},
      {{"check", "a", "--source", "local", "--source", "online"}, "--source takes one source"},
      {{"check", "a", "--other"}, "unknown option '--other'"},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessResult result = folder.domainctl(c.args);
    EXPECT_EQ(result.exitCode, 2) << c.said;
    // The message must open the error stream, and the usage text follows it, so a wrong call
    // prints more than one line. That is why expectOneLineWithoutKey is not used here.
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
      // Turns every slash of the full path into a backslash. On POSIX systems a backslash is an
      // ordinary character in a file name, so the folder is found there only if domainctl
      // translates the path before looking. Without that, folder.json would be reported as
      // missing.
      if (libraryForm) std::replace(path.begin(), path.end(), '/', '\\');
      const testsupport::ProcessResult result = folder.domainctl({"check", path});
      EXPECT_EQ(result.exitCode, 1) << path;
      EXPECT_TRUE(contains(result.err, row.second)) << path << ": " << result.err;
    }
  }
#ifndef _WIN32
  // A file that is no regular file (a FIFO, made through the POSIX file
  // system) cannot be read, and is no folder.
  testsupport::Fifo fifo(folder.file("fifo.json"), false);
  // Without this stop a FIFO that could not be made would leave no file at all, and the check
  // below would fail with the message for a missing file, hiding the real cause.
  ASSERT_TRUE(fifo.made());
  // Opening a FIFO for reading normally waits for a writer. The expected result is a prompt
  // refusal with exit code 1, so a change that simply opens whatever it is given could leave this
  // call hanging.
  const testsupport::ProcessResult unreadable = folder.domainctl({"check", folder.file("fifo.json")});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_TRUE(contains(unreadable.err, "(unreadable): it cannot be read; give its owner read access\n"))
      << unreadable.err;
#endif
}

// publish runs check's judgement before it writes anything, and --force overrides the refusal. The
// test watches the cache file itself as well as the messages.
TEST(Publish, RefusesADocumentTheLibraryWouldRefuseUnlessForced) {
  CacheHost host;
  // The two online URLs joined with no separator, as one string. The cache file is named after the
  // MD5 of exactly this text, so it must agree with the URLs CacheHost configures, or the path
  // expected below would be wrong.
  const std::vector<std::string> params = {
      "https://cfg.example.test/online/ahttps://cfg.example.test/online/b"};
  // Works out the cache path on its own, in the library's form and then converted. The test needs
  // it before publish has printed any path, to show that a refused document leaves no file there.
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
    // Meaningful because nothing has been published on this host yet. The file must be absent
    // after every refusal, which also lets the last check show that the forced call created it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(cache))) << c.row;
  }
  // Forced, it is published; the path printed is the one a shell uses.
  const testsupport::ProcessResult forced =
      host.domainctl({"publish", "online", host.folderFile("bad.json"), "--force"});
  // bad.json still holds the text of the last row, "not a document", so --force lets through even
  // a file that is no JSON, not merely one with a doubtful entry.
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(forced.out, cache + "\n");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(cache)));
}

// The local source reads the first listed file that opens, not the first that is good. A file that
// opens and then fails drops the whole source and ends the search, so a good file after it is not
// used. explain still judges those later files on their own.
TEST(Explain, ListsEveryLocalFileAndWhyItIsNotServed) {
  const std::string good = withProbe("");
  struct Case {
    const char* row;
    // Comma-separated names, tried from left to right. A name listed here but absent from files
    // below is how a row gets a missing file.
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
    // A new folder for each row, because rows share file names: a good.json left over from one row
    // could otherwise turn up in another.
    ProgramFolder folder;
    // Needed even for plain files. With the key present, the row without the no-encryption switch
    // fails because the content does not decrypt, and not because a key is missing.
    testsupport::addDevelopmentKey(folder);
    for (const auto& file : c.files) testsupport::writeFile(folder.file(file.first), file.second);
    folder.writeSettings(settings(c.switches, {kBuiltIn, {"DomainCfgLocalCustomPath", "url", c.list}}));
    const testsupport::ProcessResult result = folder.domainctl({"explain", "probe"});
    EXPECT_TRUE(contains(result.out, "local files (\"DomainCfgLocalCustomPath\"), the first that "
                                     "opens is read:\n  - "))
        << c.row << ":\n" << result.out;
    // Each search starts where the last match ended, so the pieces must appear in the given order,
    // though other text may stand between them. That leaves room for the parser's own wording
    // after "it is no JSON text (".
    size_t at = 0;
    for (const std::string& part : c.said) {
      const size_t found = result.out.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.row << ": no \"" << part << "\" in\n" << result.out;
      // After a miss the position stays where it was, so the remaining pieces are still looked for
      // and reported in the same run.
      if (found != std::string::npos) at = found + part.size();
    }
    // Success is read off the first expected piece: only rows that begin with a served good.json
    // have a source that answers "probe". In the others the local source is dropped and the
    // built-in one does not hold the name. A new row in which a later file is served would not fit
    // this condition.
    EXPECT_EQ(result.exitCode, c.said.front() == "good.json: served\n" ? 0 : 1) << c.row;
  }
  // No DomainCfgLocalCustomPath is set here, which must be stated in words and not shown as an
  // empty list.
  ProgramFolder none;
  none.writeSettings(settings({kChain}, {kBuiltIn}));
  EXPECT_TRUE(contains(none.domainctl({"explain", "account"}).out,
                       "local files: none configured (\"DomainCfgLocalCustomPath\")\n"));
}

// explain's whole account, line for line, of a chain of the local source
// and the built-in one, and of the same folder with the chain switched
// off: the sources left out, each source's file and state, the local
// files, and the walk for a name that is answered, one held only for
// other zone groups or for none, and one no source holds.
TEST(Explain, TellsTheWholeChainAndWalkLineForLine) {
  // A source's file as the library names it; the local files' list joins
  // the folder and the configured name with "/" everywhere.
#ifdef _WIN32
  const std::string kSeparator = "\\";
#else
  const std::string kSeparator = "/";
#endif
  ProgramFolder folder;
  testsupport::writeFile(
      folder.file("local.json"),
      withProbe(R"({"name": "zoned", "servings": [{"zoneGroup": "EU", "addresses": {"ROOT": {"host": "eu.test"}}},)"
                R"({"zoneGroup": "US", "addresses": {"ROOT": {"host": "us.test"}}}]},)"
                R"({"name": "bare", "servings": []})"));
  const std::string local = "DomainCfgLocalCustomPath";
  folder.writeSettings(settings({kChain, kNoCrypt}, {kBuiltIn, {local, "url", "local.json"}}));
  // Asks the program for its folder, so that the expected text spells the path as domainctl prints
  // it. The command prints the settings file's path, whose last 16 characters, "/optionhub.json"
  // and the newline, are cut off below: a 22-character output leaves a 6-character folder.
  std::string root = folder.domainctl({"settings", "path"}).out;
  // Guards the subtraction below. Sizes are unsigned, so an output shorter than the suffix would
  // wrap round to a huge length.
  ASSERT_GT(root.size(), std::string("/optionhub.json\n").size());
  root.resize(root.size() - std::string("/optionhub.json\n").size());
  // How many services the compiled-in document holds, as explain counts them.
  const std::string builtInServices = [&folder] {
    // Takes the count from explain's own output: in "holds 12 services" it cuts from after "holds
    // " to the next space, giving "12". The number itself is therefore not verified, only that it
    // stays the same in the other runs, and the test need not change when the built-in document
    // does.
    const std::string out = folder.domainctl({"explain", "account"}).out;
    const std::string before = "the document compiled into the library\n     holds ";
    const size_t at = out.find(before);
    // A missing count becomes "?", so the comparisons below fail with readable text and no
    // exception is thrown here.
    return at == std::string::npos ? std::string("?")
                                   : out.substr(at + before.size(),
                                                out.find(' ', at + before.size()) - at - before.size());
  }();
  // The part of the output that does not depend on the name asked for; each row adds only its
  // walk. The four URL sources are left out because their settings are not set, which makes local
  // number 1 and built-in number 2. "(no check)" follows from the signature switch being off, and
  // the 3 services are probe, zoned and bare.
  const std::string head =
      "program folder: " + root + "\n"
      "sources left out of the chain:\n"
      "  - account-custom: values.AccountCustomDomainCfgUrl.value is not set; set it to the account "
      "custom documents' URLs to bring it in\n"
      "  - account-region: values.AccountRegionDomainCfgUrl.value is not set; set it to the account "
      "region documents' URLs to bring it in\n"
      "  - global: values.DomainMgrGlobalAccountDomainUrl.value is not set; set it to the global "
      "account service's URL to bring it in\n"
      "  - online: values.DomainCfgUrl.value is not set; set it to the online documents' URLs to "
      "bring it in\n"
      "chain, first to answer wins:\n"
      "  1. local\n"
      "     file: " + root + kSeparator + "local.json (no check)\n"
      "     loads\n"
      "     holds 3 services\n"
      "  2. built-in\n"
      "     file: none, the document compiled into the library\n"
      "     holds " + builtInServices + " services\n"
      "local files (\"DomainCfgLocalCustomPath\"), the first that opens is read:\n"
      "  - " + root + "/local.json: served\n";
  // A source that holds the name only for other zone groups is passed, and the walk goes on to the
  // next one. zoned has EU and US but no DEFAULT, so the built-in source is asked as well, and the
  // exit code is 1 because neither answers. account shows the opposite end: local does not hold
  // it, built-in does.
  struct Case {
    std::string name;
    int exitCode;
    std::string walk;
  } cases[] = {
      {"probe", 0, "\"probe\" for DEFAULT:\n  1. local: answers https://probe.test\n"},
      {"zoned", 1,
       "\"zoned\" for DEFAULT:\n  1. local: passed, holds \"zoned\" only for EU, US, not for DEFAULT\n"
       "  2. built-in: passed, holds no \"zoned\"\nno source answers\n"},
      {"bare", 1,
       "\"bare\" for DEFAULT:\n  1. local: passed, holds \"bare\" without any zone group, not for "
       "DEFAULT\n  2. built-in: passed, holds no \"bare\"\nno source answers\n"},
      {"account", 0,
       "\"account\" for DEFAULT:\n  1. local: passed, holds no \"account\"\n"
       "  2. built-in: answers https://account.dazidu.cn\n"},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessResult result = folder.domainctl({"explain", c.name});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, head + c.walk) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
  }

  // Now a single service, which checks the singular "1 service" in the chain's account.
  testsupport::writeFile(folder.file("local.json"), withProbe(""));
  EXPECT_TRUE(contains(folder.domainctl({"explain", "probe"}).out,
                       "  1. local\n     file: " + root + kSeparator + "local.json (no check)\n     loads\n"
                       "     holds 1 service\n  2. built-in\n"));
  // A local file signed with the build's key, read with signatures checked.
  if (testsupport::buildUsesDevelopmentSigningKey()) {
    // Signed but not encrypted, to go with the two switches turned on below: verification, and no
    // decryption. The account of the file must then change from "(no check)" to "(signature
    // check)".
    testsupport::writeFile(folder.file("local.json"), testsupport::signedFile(withProbe("")));
    folder.writeSettings(settings({kChain, kNoCrypt, kVerify}, {kBuiltIn, {local, "url", "local.json"}}));
    const std::string out = folder.domainctl({"explain", "probe"}).out;
    EXPECT_TRUE(contains(out, "  1. local\n     file: " + root + kSeparator +
                                  "local.json (signature check)\n     loads\n     holds 1 service\n"))
        << out;
    // Puts the unsigned file back, so the rest of the test starts from the same local.json whether
    // or not this build could run the signed part.
    testsupport::writeFile(folder.file("local.json"), withProbe(""));
  }

  // The chain switch is left out this time, so the five other sources are listed together under
  // one reason and not each with its own. The local file is still examined, but it is reported as
  // "loads" and not "served", since no local source exists to serve it.
  folder.writeSettings(settings({kNoCrypt}, {kBuiltIn, {local, "url", "local.json"}}));
  // --local is what adds "without the account sources" to the heading of the walk.
  const testsupport::ProcessResult off = folder.domainctl({"explain", "--local", "account"});
  EXPECT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(off.out,
            "program folder: " + root + "\n"
            "sources left out of the chain:\n"
            "  - account-custom, account-region, global, online and local: "
            "switches.DomainMgrUsingNewConfigMgr is off, so only the built-in source is built; "
            "turn it on in the settings to bring in the others\n"
            "chain (switched off: the built-in source alone), first to answer wins:\n"
            "  1. built-in\n"
            "     file: none, the document compiled into the library\n"
            "     holds " + builtInServices + " services\n"
            "local files (\"DomainCfgLocalCustomPath\"), the first that opens is read:\n"
            "  - " + root + "/local.json: loads\n"
            "\"account\" for DEFAULT, without the account sources:\n"
            "  1. built-in: answers https://account.dazidu.cn\n");
}

// A former name that a source still lists answers as itself: its alias is
// asked only when no source holds the name.
TEST(Explain, AsksTheAliasOnlyWhenNoSourceHoldsTheName) {
  // The fallback switch is on for both lookups below, so the only difference between them is
  // whether some source holds the name asked for.
  ProgramFolder folder;
  testsupport::writeFile(folder.file("own.json"),
                         R"({"services": [{"name": "passport", "host": "old.test"}]})");
  folder.writeSettings(settings({kChain, kNoCrypt, "DomainServiceNameFallback"},
                                {kBuiltIn, {"DomainCfgLocalCustomPath", "url", "own.json"}}));
  const testsupport::ProcessResult held = folder.domainctl({"explain", "passport"});
  EXPECT_EQ(held.exitCode, 0) << held.err;
  EXPECT_TRUE(contains(held.out, "local: answers https://old.test\n")) << held.out;
  // Proves that the alias step was not taken at all, not merely that it lost: a name held by the
  // local source ends the search there.
  EXPECT_FALSE(contains(held.out, "asked again")) << held.out;

  // Neither the local file nor the built-in document holds "login", so the walk first fails and is
  // then repeated for "account".
  const testsupport::ProcessResult former = folder.domainctl({"explain", "login"});
  // An answer found through the alias counts as success, although the first walk ended without
  // one.
  EXPECT_EQ(former.exitCode, 0) << former.err;
  EXPECT_TRUE(contains(former.out, "no source answers it; asked again as its former name's alias "
                                   "\"account\":\n"))
      << former.out;
  EXPECT_TRUE(contains(former.out, "built-in: answers https://account.dazidu.cn\n")) << former.out;
}

}  // namespace
}  // namespace e2e
