// explain over broken setups: each file of the program folder missing or
// not loading, settings that do not parse, a setting read and rejected, an
// account URL left unset, and the cipher key missing, malformed or not
// readable. explain names each cause in one line with what to do, check
// says the same of a key, no line holds key bytes, and what is not broken
// still answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/e2e/cache_host.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/files.h"
#ifndef _WIN32
#include "tests/support/special_files.h"
#endif

namespace e2e {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::filesystem::path onDisk(const CacheHost& host, const std::string& name) {
  return systemPath(host.folderFile(name));
}

void removeFile(const CacheHost& host, const std::string& name) {
  std::error_code error;
  std::filesystem::remove(onDisk(host, name), error);
  ASSERT_FALSE(std::filesystem::exists(onDisk(host, name)));
}

// The settings CacheHost writes, with other text in place of `from`.
void editSettings(const CacheHost& host, const std::string& from, const std::string& to) {
  std::string text = testsupport::readFile(host.folderFile("optionhub.json"));
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << text;
  text.replace(at, from.size(), to);
  testsupport::writeFile(host.folderFile("optionhub.json"), text);
}

// Each line of explain's setup part (before the chain) that names a
// problem or a source left out.
std::vector<std::string> setupLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("chain", 0) == 0) break;
    if (line.rfind("  - ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(ExplainSetup, NamesEachCauseOfABrokenSetup) {
#ifndef _WIN32
  std::unique_ptr<testsupport::Fifo> fifo;
#endif
  struct Case {
    const char* row;
    std::function<void(CacheHost&)> breakIt;
    std::vector<std::string> said;  // in explain's output
    bool answers;                   // url account still answers
  } cases[] = {
      {"no brq.dll", [](CacheHost& host) { removeFile(host, "brq.dll"); },
       {"no program folder is known: there is no brq.dll beside domainctl in '",
        "put the suite's brq.dll there"},
       false},
      {"no optionhub.dll", [](CacheHost& host) { removeFile(host, "optionhub.dll"); },
       {"optionhub.dll is missing from the program folder, so every switch reads as on and every "
        "value as empty; copy the configuration center's optionhub.dll to '"},
       false},
      {"an optionhub.dll that does not load",
       [](CacheHost& host) { testsupport::writeFile(host.folderFile("optionhub.dll"), "not a library"); },
       {"optionhub.dll' does not load (error ", "replace it with the configuration center's"},
       false},
      {"an optionhub.dll without the center's exports",
       [](CacheHost& host) {
         testsupport::copyFile(testsupport::builtFile("pkghost.dll"), host.folderFile("optionhub.dll"));
       },
       {"optionhub.dll' exports neither configSupport nor support, so every switch reads as on; "
        "replace it with the configuration center's optionhub.dll\n",
        "optionhub.dll' exports neither configValue nor value, so every value reads as empty; "
        "replace it with the configuration center's optionhub.dll\n",
        "optionhub.dll' exports neither configBoolValue nor boolValue, so every true-or-false value "
        "reads as true; replace it with the configuration center's optionhub.dll\n"},
       false},
      {"an optionhub.json that is a folder",
       [](CacheHost& host) {
         removeFile(host, "optionhub.json");
         std::filesystem::create_directory(onDisk(host, "optionhub.json"));
       },
       {"optionhub.json' is a folder: the configuration center sets nothing, which switches the "
        "chain off and leaves the built-in source without a document; put the settings file there, "
        "readable by the users of the suite\n"},
       false},
      {"settings that hold no object",
       [](CacheHost& host) { testsupport::writeFile(host.folderFile("optionhub.json"), "[1]"); },
       {"optionhub.json' holds an array, not an object: the configuration center sets nothing, which "
        "switches the chain off and leaves the built-in source without a document; copy the shipped "
        "settings over it\n"},
       false},
      {"no optionhub.json", [](CacheHost& host) { removeFile(host, "optionhub.json"); },
       {"optionhub.json is missing from the program folder: the configuration center sets "
        "nothing, which switches the chain off and leaves the built-in source without a document; "
        "copy the shipped optionhub.json to '",
        "  - account-custom, account-region, global, online and local: "
        "switches.DomainMgrUsingNewConfigMgr is off",
        "  - built-in: values.DomainCfgLocal.resKey is not set; set it to a compiled-in document "
        "(domain_cn)"},
       false},
      {"settings that do not parse",
       [](CacheHost& host) { editSettings(host, "\"DomainCfgVerifySignature\": true}", "\n\"X\": true\n\"Y\": 1}"); },
       {"optionhub.json' does not parse (line 3, column 1: missing ',' or '}' in object "
        "declaration): the configuration center sets nothing, which switches the chain off"},
       false},
      {"settings with CR LF line ends that do not parse",
       [](CacheHost& host) { editSettings(host, "\"DomainCfgVerifySignature\": true}", "\r\n\"X\": true\r\n\"Y\": 1}"); },
       {"optionhub.json' does not parse (line 3, column 1: missing ',' or '}' in object "
        "declaration): the configuration center sets nothing"},
       false},
      {"a switch that is no true or false",
       [](CacheHost& host) { editSettings(host, "\"DomainCfgVerifySignature\": true", "\"DomainCfgVerifySignature\": \"yes\""); },
       {"  - switches.DomainCfgVerifySignature is the text \"yes\", which reads as off; write true "
        "or false"},
       true},
      {"a switch that is a number",
       [](CacheHost& host) { editSettings(host, "\"DomainCfgVerifySignature\": true", "\"DomainCfgVerifySignature\": 1"); },
       {"  - switches.DomainCfgVerifySignature is the number 1, which reads as off; write true or "
        "false\n"},
       true},
      {"switches that are no object",
       [](CacheHost& host) {
         editSettings(host, "{\"DomainMgrUsingNewConfigMgr\": true, \"DomainCfgVerifySignature\": true}", "1");
       },
       {"  - \"switches\" of the settings is the number 1, so no switch is on; write it as "
        "{\"Key\": true, ...}\n"},
       true},
      {"values that are no object",
       [](CacheHost& host) { editSettings(host, "\"values\": {", "\"values\": 1, \"old\": {"); },
       {"  - \"values\" of the settings is the number 1, so no value is set; write it as {\"Section\": "
        "{\"name\": ...}, ...}\n"},
       false},
      {"a section that is no object",
       [](CacheHost& host) { editSettings(host, "\"DomainCfgLocal\"", "\"Extra\": 1, \"DomainCfgLocal\""); },
       {"  - values.Extra is the number 1, so none of its values is set; write it as {\"name\": ...}\n"},
       true},
      {"a value that is an object",
       [](CacheHost& host) {
         editSettings(host, "\"DomainCfgLocal\"", "\"Extra\": {\"value\": {}}, \"DomainCfgLocal\"");
       },
       {"  - values.Extra.value is an object, which reads as empty; write it as a text\n"},
       true},
      {"an unknown compiled-in document",
       [](CacheHost& host) { editSettings(host, "\"resKey\": \"domain_cn\"", "\"resKey\": \"nope\""); },
       {"  - built-in: values.DomainCfgLocal.resKey 'nope' names no compiled-in document; name one "
        "of domain_cn"},
       false},
      {"local files named by a comma alone",
       [](CacheHost& host) {
         editSettings(host, "\"DomainCfgLocal\"", "\"DomainCfgLocalCustomPath\": {\"url\": \",\"}, \"DomainCfgLocal\"");
       },
       {"  - local: values.DomainCfgLocalCustomPath.url ',' names no file; name the local "
        "document's file\n"},
       true},
      {"local files none of which opens",
       [](CacheHost& host) {
         editSettings(host, "\"DomainCfgLocal\"",
                      "\"DomainCfgLocalCustomPath\": {\"url\": \"none.json,gone.json\"}, \"DomainCfgLocal\"");
       },
       {"  - local: no file values.DomainCfgLocalCustomPath.url names opens (the local files below "
        "tell which); put the document there\n"},
       true},
      {"a local file that opens but does not load",
       [](CacheHost& host) {
         testsupport::writeFile(host.folderFile("broken.json"), "{\"services\": ");
         editSettings(host, "\"DomainCfgLocal\"",
                      "\"DomainCfgLocalCustomPath\": {\"url\": \"none.json,broken.json\"}, \"DomainCfgLocal\"");
       },
       {"  - local: the first file values.DomainCfgLocalCustomPath.url names that opens does not load "
        "(the local files below tell why); mend it\n"},
       true},
      {"the registry switching the chain off",
       [](CacheHost& host) {
         editSettings(host, "\"DomainCfgVerifySignature\": true",
                      "\"DomainCfgVerifySignature\": true, \"AllowDisableDomainCfgMgrByFpccomb\": true");
         const testsupport::ProcessResult set =
             host.domainctl({"reg", "set", "HKCU", "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr",
                             "DisableDomainConfigsMgr", "1"});
         ASSERT_EQ(set.exitCode, 0) << set.err;
       },
       {"  - account-custom, account-region, global, online and local: the registry value "
        "DisableDomainConfigsMgr below the manager's key switches the chain off "
        "(AllowDisableDomainCfgMgrByFpccomb is on), so only the built-in source is built; delete it "
        "to bring in the others\n"},
       true},
      {"a rejected global account URL",
       [](CacheHost& host) {
         editSettings(host, "\"DomainCfgLocal\"",
                      "\"DomainMgrGlobalAccountDomainUrl\": {\"value\": \"not a url\"}, \"DomainCfgLocal\"");
       },
       {"  - global: values.DomainMgrGlobalAccountDomainUrl.value 'not a url' is no URL "
        "(scheme://host[:port][/path] expected); write a whole URL to bring it in"},
       true},
      {"an unset account URL",
       [](CacheHost& host) {
         CacheUrls urls;
         urls.region = "";
         host.configure(urls);
       },
       {"  - account-region: values.AccountRegionDomainCfgUrl.value is not set; set it to the "
        "account region documents' URLs to bring it in"},
       true},
      {"no cipher key", [](CacheHost& host) { removeFile(host, "domaincfg.key"); },
       {"  - no encrypted file can be read: '", "domaincfg.key' does not exist: make one with "
        "'domainctl keygen --cipher "},
       true},
      {"a malformed cipher key",
       [](CacheHost& host) {
         testsupport::writeFile(host.folderFile("domaincfg.key"),
                                testsupport::developmentCipherKeyHex() + "0\n");
       },
       {"domaincfg.key' holds no cipher key (64 hexadecimal digits expected): replace it with "
        "one 'domainctl keygen --cipher' writes"},
       true},
      {"a cipher key that is a folder",
       [](CacheHost& host) {
         removeFile(host, "domaincfg.key");
         std::filesystem::create_directory(onDisk(host, "domaincfg.key"));
       },
       {"domaincfg.key' is a folder, not a key file: put the deployment's key file in its place"},
       true},
#ifndef _WIN32
      {"a cipher key that is no file to read",
       [&fifo](CacheHost& host) {
         removeFile(host, "domaincfg.key");
         fifo = std::make_unique<testsupport::Fifo>(host.folderFile("domaincfg.key"), false);
         ASSERT_TRUE(fifo->made());
       },
       {"domaincfg.key' cannot be read: make it a file the users of the suite may read (on an "
        "installed system: 'chgrp domainsvc' and 'chmod 0640' it, and add each user to the group "
        "domainsvc)"},
       true},
#endif
  };
  for (const Case& c : cases) {
    CacheHost host;
    // An encrypted cache file the online source reads, while the key holds.
    const std::string cache = host.publish("online", host.document("a.json", {{"probe", "a.test"}}));
    c.breakIt(host);
    const testsupport::ProcessResult explained = host.domainctl({"explain", "account"});
    for (const std::string& part : c.said)
      EXPECT_TRUE(contains(explained.out, part)) << c.row << ": no \"" << part << "\" in\n"
                                                 << explained.out;
    EXPECT_FALSE(setupLines(explained.out).empty()) << c.row << ":\n" << explained.out;
    EXPECT_FALSE(contains(explained.out + explained.err, testsupport::developmentCipherKeyHex()))
        << c.row;
    // What is not broken still answers.
    const testsupport::ProcessResult looked = host.domainctl({"url", "account"});
    EXPECT_EQ(looked.exitCode == 0, c.answers) << c.row << ": " << looked.out << looked.err;

    // check says of the key what explain says.
    if (contains(c.row, "cipher key") && !cache.empty()) {
      const testsupport::ProcessResult checked =
          host.domainctl({"check", systemPath(cache), "--source", "online"});
      EXPECT_EQ(checked.exitCode, 1) << c.row;
      const std::string said = "it cannot be decrypted: ";
      const size_t at = checked.err.find(said);
      ASSERT_NE(at, std::string::npos) << c.row << ": " << checked.err;
      std::string why = checked.err.substr(at + said.size());
      if (!why.empty() && why.back() == '\n') why.pop_back();
      EXPECT_TRUE(contains(explained.out, "does not load: no cipher key: " + why + "\n"))
          << c.row << ": \"" << why << "\" not in\n" << explained.out;
      EXPECT_FALSE(contains(checked.err, "--key")) << c.row << ": check takes no --key";
      EXPECT_FALSE(contains(explained.out, "--key")) << c.row << ": explain takes no --key";
    }
  }
}

TEST(ExplainSetup, ASoundSetupNamesNoProblem) {
  CacheHost host;
  const testsupport::ProcessResult explained = host.domainctl({"explain", "account"});
  EXPECT_EQ(explained.exitCode, 0) << explained.err;
  EXPECT_TRUE(contains(explained.out, "program folder: ")) << explained.out;
  // Only the sources this host leaves unconfigured: global and local.
  const std::vector<std::string> lines = setupLines(explained.out);
  ASSERT_EQ(lines.size(), 2u) << explained.out;
  EXPECT_EQ(lines[0].rfind("  - global: values.DomainMgrGlobalAccountDomainUrl.value is not set", 0), 0u);
  EXPECT_EQ(lines[1].rfind("  - local: values.DomainCfgLocalCustomPath.url is not set", 0), 0u);
}

}  // namespace
}  // namespace e2e
