// domainctl's answer to each kind of call, word for word: help wherever it
// is asked, the reason an option itself gives for refusing its value, the
// failures of lookups, the commands that need a program folder outside
// one, explain's answer with an empty address, and the settings' links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/program_folder.h"

namespace e2e {
namespace {

const std::string kSettings =
    settings({"DomainMgrUsingNewConfigMgr"}, {{"DomainCfgLocal", "resKey", "domain_cn"}});

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// The first line of a text, without its end.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// "--help" or "-h" after other words still asks for the command's help,
// wherever it stands and whatever the words before it are.
TEST(DomainctlCalls, HelpAfterOtherWordsIsTheCommandsHelp) {
  ProgramFolder folder;
  folder.writeSettings(kSettings);
  const std::vector<std::vector<std::string>> calls = {
      {"url", "account", "--help"},
      {"host", "--local", "-h"},
      {"refresh", "C:/x.cfg", "--help"},
      {"update-account", "extra", "-h"},
      {"batch", "script.txt", "--help"},
      {"encrypt", "doc.json", "-h"},
      {"decrypt", "--key", "k", "--help"},
      {"sign", "doc.json", "--help"},
      {"digest", "doc.json", "-h"},
      {"keygen", "--cipher", "--help"},
      {"reg", "get", "HKCU", "Software", "--help"},
      {"settings", "set", "S", "-h"},
      {"event", "wait", "name", "--help"},
      {"account", "sign-in", "-h"},
      {"watch", "account", "--help"},
      {"explain", "account", "-h"},
      {"check", "doc.json", "--help"},
  };
  for (const std::vector<std::string>& call : calls) {
    const testsupport::ProcessResult help = folder.domainctl({call[0], "--help"});
    ASSERT_EQ(help.exitCode, 0) << call[0];
    const testsupport::ProcessResult asked = folder.domainctl(call);
    EXPECT_EQ(asked.exitCode, 0) << joined(call) << ": " << asked.err;
    EXPECT_EQ(asked.err, "") << joined(call);
    EXPECT_EQ(asked.out, help.out) << joined(call);
  }
}

// An option that refuses its value says why in its own words; an option
// given twice says so.
TEST(DomainctlCalls, AnOptionsRefusalNamesWhatIsWrongWithIt) {
  ProgramFolder folder;
  folder.writeSettings(kSettings);
  struct Case {
    std::vector<std::string> args;
    std::string first;  // the first line of standard error
  } cases[] = {
      {{"check", "doc.json", "--source", "remote"},
       "domainctl: unknown source 'remote'; name local, online, account-custom, account-region or "
       "served"},
      {{"reg", "set", "HKCU", "Software\\X", "v", "d", "--type", "REG_BINARY"},
       "domainctl: unknown type 'REG_BINARY'"},
      {{"reg", "get", "HKCU", "Software\\X", "v", "--view", "16"}, "domainctl: --view takes 64 or 32"},
      {{"reg", "get", "HKCU", "Software\\X", "v", "--view", "64", "--view", "32"},
       "domainctl: --view is given twice"},
      {{"account", "sign-in", "1001", "--coa", "1", "--coa", "2"}, "domainctl: --coa takes one id"},
      {{"account", "sign-in", "1001", "--company"}, "domainctl: --company takes one id"},
      {{"account", "sign-in", ""}, "domainctl: sign-in takes one user id"},
      {{"account", "sign-in", "1001", "1002"}, "domainctl: sign-in takes one user id"},
      {{"account", "switch"}, "domainctl: unknown account action 'switch'"},
      {{"event", "wait", "a", "--timeout", "1.5"}, "domainctl: --timeout takes a whole number of seconds"},
      // (With a time-out, so that a name taken by mistake fails at once.)
      {{"event", "wait", "-x", "--timeout", "0"}, "domainctl: unknown option '-x'"},
      {{"event", "wait", "", "--timeout", "0"}, "domainctl: event wait takes one event name"},
      {{"explain", ""}, "domainctl: explain takes one service name"},
      {{"watch", "--count", "1234567890", "--for", "0", "account"}, "domainctl: --count takes a whole number"},
      {{"watch", "--for", "0", ""}, "domainctl: a service name is not empty"},
      {{"refresh", ""}, "domainctl: refresh takes one path"},
      {{"decrypt", "-x"}, "domainctl: unknown option '-x'"},
      {{"encrypt", "doc.json", "-o", ""}, "domainctl: -o takes one file"},
      {{"settings", "--all"}, "domainctl: unknown option '--all'"},
      {{"settings", "unset", "S"}, "domainctl: settings unset takes SECTION NAME"},
      {{"settings", "switch", "K"}, "domainctl: settings switch takes KEY on|off"},
      {{"settings", "path", "extra"}, "domainctl: settings path takes no arguments"},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessResult result = folder.domainctl(c.args);
    EXPECT_EQ(result.exitCode, 2) << joined(c.args) << ": " << result.err;
    EXPECT_EQ(result.out, "") << joined(c.args);
    EXPECT_EQ(firstLine(result.err), c.first) << joined(c.args);
    EXPECT_EQ(result.err.find("\nusage:\n"), c.first.size()) << joined(c.args) << ": " << result.err;
  }
}

// A name no source knows is told with what was asked for: a URL for url,
// a host for host.
TEST(DomainctlCalls, ALookupThatFindsNothingSaysWhatItLookedFor) {
  ProgramFolder folder;
  folder.writeSettings(kSettings);
  for (const char* command : {"url", "host"}) {
    const testsupport::ProcessResult result = folder.domainctl({command, "--local", "nowhere"});
    EXPECT_EQ(result.exitCode, 1) << command;
    EXPECT_EQ(result.out, "") << command;
    EXPECT_EQ(result.err, std::string("domainctl: no ") + (command == std::string("url") ? "URL" : "host") +
                              " known for service 'nowhere'; 'domainctl explain nowhere' tells why\n");
  }
}

// Outside a program folder there is no folder key and no settings file:
// the commands that need them say so and what to do instead.
TEST(DomainctlCalls, WithoutAProgramFolderTheKeyAndTheSettingsAreNamedMissing) {
  ProgramFolder folder;
  folder.remove("brq.dll");
  testsupport::writeFile(folder.file("doc.json"), R"({"services": [{"name": "a", "host": "h"}]})");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"encrypt", folder.file("doc.json")},
       "domainctl: no program folder, so no domaincfg.key; name a key file with --key\n"},
      {{"decrypt", folder.file("doc.json")},
       "domainctl: no program folder, so no domaincfg.key; name a key file with --key\n"},
      {{"settings", "path"},
       "domainctl: no program folder is known; run the program folder's domainctl (beside brq.dll), "
       "or register InstallRoot\n"},
      {{"settings", "switch", "W", "on"},
       "domainctl: no program folder is known; run the program folder's domainctl (beside brq.dll), "
       "or register InstallRoot\n"},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessResult result = folder.domainctl(c.args);
    EXPECT_EQ(result.exitCode, 1) << joined(c.args);
    EXPECT_EQ(result.out, "") << joined(c.args);
    EXPECT_EQ(result.err, c.err) << joined(c.args);
  }
}

// A source that holds the name for the zone group with an empty address
// answers with it, and the walk ends there: explain says so in words.
TEST(DomainctlCalls, ExplainTellsAnAnswerWithAnEmptyAddress) {
  ProgramFolder folder;
  testsupport::writeFile(folder.file("local.json"),
                         R"({"services": [{"name": "account", "servings": [{"addresses": {"ROOT": {"port": 1}}}]}]})");
  folder.writeSettings(settings({"DomainMgrUsingNewConfigMgr", "DomainCfgLocalCustomNoCrypt"},
                                {{"DomainCfgLocal", "resKey", "domain_cn"},
                                 {"DomainCfgLocalCustomPath", "url", "local.json"}}));
  const testsupport::ProcessResult explained = folder.domainctl({"explain", "account"});
  EXPECT_EQ(explained.exitCode, 0) << explained.err;
  const std::string walk = "\"account\" for DEFAULT:\n  1. local: answers with an empty address\n";
  ASSERT_GE(explained.out.size(), walk.size()) << explained.out;
  EXPECT_EQ(explained.out.substr(explained.out.size() - walk.size()), walk) << explained.out;
}

// settings edits what the folder's links lead to, through a link to a
// link too, and leaves the links in place; an edit it cannot make names
// the file and why, and changes nothing.
TEST(DomainctlSettings, EditsTheFileAChainOfLinksLeadsToOrSaysWhyNot) {
  namespace fs = std::filesystem;
  ProgramFolder folder;
  const auto onDisk = [&folder](const std::string& name) { return fs::u8path(folder.file(name)); };
  fs::create_directories(onDisk("shared"));
  testsupport::writeFile(folder.file("shared/optionhub.json"), kSettings);
#ifndef _WIN32
  fs::create_symlink("optionhub.json", onDisk("shared/second.json"));
  fs::create_symlink("shared/second.json", onDisk("optionhub.json"));
  const std::string target = onDisk("shared/optionhub.json").lexically_normal().u8string();
  const testsupport::ProcessResult path = folder.domainctl({"settings", "path"});
  EXPECT_EQ(path.out, target + "\n") << path.err;
  const testsupport::ProcessResult set =
      folder.domainctl({"settings", "set", "DomainMgrGlobalAccountDomainUrl", "value", "https://id.test"});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(set.out, "values.DomainMgrGlobalAccountDomainUrl.value is set in " + target + "\n");
  EXPECT_EQ(folder.domainctl({"url", "account"}).out, "https://id.test\n");
  for (const char* link : {"optionhub.json", "shared/second.json"})
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(onDisk(link)))) << link;

  // A link into a folder that is not there: nothing can be written.
  fs::remove(onDisk("optionhub.json"));
  fs::create_symlink("gone/optionhub.json", onDisk("optionhub.json"));
  const std::string gone = onDisk("gone/optionhub.json").lexically_normal().u8string();
  const testsupport::ProcessResult unwritable = folder.domainctl({"settings", "switch", "W", "on"});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_EQ(unwritable.out, "");
  EXPECT_EQ(unwritable.err, "domainctl: '" + gone + "' cannot be written; run this as a user who may "
                            "write in its folder\n");
  EXPECT_FALSE(fs::exists(onDisk("gone")));
  fs::remove(onDisk("optionhub.json"));
#endif

  // A section that is no object is not made one.
  const std::string text = R"({"values": {"S": 1}})";
  testsupport::writeFile(folder.file("optionhub.json"), text);
  std::string file = folder.domainctl({"settings", "path"}).out;
  ASSERT_FALSE(file.empty());
  file.pop_back();
  const testsupport::ProcessResult refused = folder.domainctl({"settings", "set", "S", "n", "v"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "domainctl: '" + file + "': values.S is no object; mend the file\n");
  EXPECT_EQ(testsupport::readFile(folder.file("optionhub.json")), text);
}

}  // namespace
}  // namespace e2e
