// domainctl in a program folder of its own, through the real library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <json/reader.h>
#include <json/value.h>

#include "tests/e2e/program_folder.h"
#include "tests/support/crypto_fixtures.h"
#ifndef _WIN32
#include "tests/support/special_files.h"
#endif

namespace e2e {
namespace {

const std::string kDefaultSettings =
    settings({"DomainMgrUsingNewConfigMgr", "DomainServiceNameFallback"},
             {{"DomainCfgLocal", "resKey", "domain_cn"}});

class DomainctlTest : public ::testing::Test {
 protected:
  // Runs before each test body. A test that needs other settings calls writeSettings again, which
  // replaces these.
  void SetUp() override { folder.writeSettings(kDefaultSettings); }
  ProgramFolder folder;
};

TEST_F(DomainctlTest, PrintsUrlAndHostOfABuiltInService) {
  auto url = folder.domainctl({"url", "account"});
  EXPECT_EQ(url.exitCode, 0) << url.err;
  EXPECT_EQ(url.out, "https://account.dazidu.cn\n");
  auto host = folder.domainctl({"host", "--local", "account"});
  EXPECT_EQ(host.exitCode, 0) << host.err;
  EXPECT_EQ(host.out, "account.dazidu.cn\n");
}

TEST_F(DomainctlTest, UnknownServiceIsAClearFailure) {
  for (const char* command : {"url", "host"}) {
    auto result = folder.domainctl({command, "no-such-service"});
    EXPECT_EQ(result.exitCode, 1) << command;
    // Nothing may reach standard output, so that a script capturing it never takes an error for a
    // host or URL.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("no-such-service"), std::string::npos) << result.err;
  }
}

TEST_F(DomainctlTest, WrongCallsExitWithUsage) {
  // The empty list is a call without any command. A lone "-" is refused as a service name, also
  // after --local, and --content needs a file after it.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"lookup", "account"},
      {"url"},
      {"url", "a", "b"},
      {"url", "-"},
      {"host", "--local", "-"},
      {"host", "--remote", "account"},
      {"refresh"},
      {"refresh", "a", "b"},
      {"refresh", "a", "--content"},
      {"update-account", "extra"},
      {"batch"},
      {"--version", "extra"},
  };
  for (const auto& args : wrong) {
    auto result = folder.domainctl(args);
    std::string call = args.empty() ? "(nothing)" : args[0];
    EXPECT_EQ(result.exitCode, 2) << call;
    EXPECT_NE(result.err.find("usage"), std::string::npos) << call << ": " << result.err;
  }
}

TEST_F(DomainctlTest, VersionIsTheBuildsVersion) {
  auto result = folder.domainctl({"--version"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // DSVC_VERSION is a string literal that the compiler joins to its neighbours, so the test must
  // be built with the same value as the program.
  EXPECT_EQ(result.out, "domainctl " DSVC_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

// Each command's help, asked with "--help" or "-h", is its part of the
// whole usage, which "--help", "-h" and "help" show alike.
TEST_F(DomainctlTest, HelpIsShownForEveryCommand) {
  const testsupport::ProcessResult whole = folder.domainctl({"--help"});
  EXPECT_EQ(whole.exitCode, 0);
  // rfind with position 0 tries a match at the very start and nowhere else, so this means "begins
  // with".
  EXPECT_EQ(whole.out.rfind("usage:\n  domainctl url ", 0), 0u) << whole.out;
  for (const char* other : {"-h", "help"}) EXPECT_EQ(folder.domainctl({other}).out, whole.out) << other;
  // A new command belongs in this list, or its help goes unchecked here.
  std::vector<std::string> commands = {"url",    "host",  "refresh", "update-account", "batch",
                                       "encrypt", "decrypt", "sign",  "digest",  "keygen",
                                       "reg",    "settings", "event", "publish", "repair",
                                       "account", "watch", "explain", "check"};
#ifndef _WIN32
  commands.push_back("fetch");  // the Windows program has no fetch to help with
#endif
  for (const std::string& command : commands) {
    const testsupport::ProcessResult help = folder.domainctl({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command << ": " << help.err;
    EXPECT_EQ(help.err, "") << command;
    EXPECT_EQ(help.out.rfind("usage:\n  domainctl ", 0), 0u) << command << ": " << help.out;
    // host has no help text of its own name to look for: it shares the entry of url, so "domainctl
    // url" is searched for instead.
    EXPECT_NE(help.out.find("domainctl " + (command == "host" ? std::string("url") : command)),
              std::string::npos)
        << command << ": " << help.out;
    // The heading "usage:\n" is cut off first, since the whole usage has it once at its top. The
    // rest must occur there word for word, so the two texts cannot drift apart.
    EXPECT_NE(whole.out.find(help.out.substr(std::string("usage:\n").size())), std::string::npos)
        << command << "'s help is not in the whole usage";
    const testsupport::ProcessResult shortForm = folder.domainctl({command, "-h"});
    EXPECT_EQ(shortForm.exitCode, 0) << command << ": " << shortForm.err;
    EXPECT_EQ(shortForm.out, help.out) << command;
  }
}

TEST_F(DomainctlTest, RefreshAndAccountUpdateLeaveTheBuiltInDocumentAlone) {
  testsupport::writeFile(folder.file("empty.json"), R"({"services": []})");
  // A failed line does not end the batch. The refreshes fail, yet the url after them still prints
  // its answer, and the failure shows in the exit code at the end. The output holds nothing but
  // that answer, so update-account prints nothing there.
  auto result = folder.batch("refresh " + folder.file("empty.json") + " --content " +
                             folder.file("empty.json") +
                             "\n"
                             "refresh C:/any//Where.cfg\n"
                             "update-account\n"
                             "url account\n");
  EXPECT_EQ(result.exitCode, 1) << "no source reads those paths: " << result.err;
  EXPECT_EQ(result.out, "https://account.dazidu.cn\n");
}

// refresh names the source that reads the path, in this process, or says
// that none does; a relative path is taken from the current folder.
TEST_F(DomainctlTest, RefreshSaysWhichSourceReadsThePath) {
  // Adds a local source that reads local.json, given relative to the program folder. With
  // DomainCfgLocalCustomNoCrypt on, the plain JSON written below can be read as it is.
  folder.writeSettings(settings({"DomainMgrUsingNewConfigMgr", "DomainCfgLocalCustomNoCrypt"},
                                {{"DomainCfgLocal", "resKey", "domain_cn"},
                                 {"DomainCfgLocalCustomPath", "url", "local.json"}}));
  const std::string local = folder.file("local.json");
  // Each document is told apart by the answer for drive: first.test is local.json, other.test is
  // other.json, and drive.dazidu.cn means that the local source had no answer.
  testsupport::writeFile(local, R"({"services": [{"name": "drive", "host": "first.test"}]})");
  testsupport::writeFile(folder.file("other.json"), R"({"services": [{"name": "drive", "host": "other.test"}]})");
  // Cut off in the middle, so it does not parse. The source must then keep the document it has and
  // go on answering first.test.
  testsupport::writeFile(folder.file("broken.json"), R"({"services": )");
  testsupport::writeFile(folder.file("none.json"), R"({"services": []})");
  const std::string shown = local;
  // Each script is one batch and so one process. What --content puts in place lasts no longer than
  // that process and is not written to local.json, so the next case starts from first.test again.
  struct Case {
    std::string script;
    int exitCode;
    std::string out;
    std::string err;  // a part of it; empty: nothing
  } cases[] = {
      {"refresh " + local + "\nurl drive\n", 0,
       "the local source re-read '" + shown + "'\nhttps://first.test\n", ""},
      {"refresh " + local + " --content " + folder.file("other.json") + "\nurl drive\n", 0,
       "the local source adopted the document of '" + folder.file("other.json") + "' in place of '" +
           shown + "'\nhttps://other.test\n",
       ""},
      {"refresh " + local + " --content " + folder.file("broken.json") + "\nurl drive\n", 1,
       "https://first.test\n", "line 1, refresh: the local source keeps its document: '"},
      // Text that lists no service empties the source: the name falls to
      // the built-in source after it.
      {"refresh " + local + " --content " + folder.file("none.json") + "\nurl drive\nrefresh " + local +
           "\nurl drive\n",
       0,
       "the local source adopted the document of '" + folder.file("none.json") + "' in place of '" +
           shown + "', which lists no service: it answers no name now\nhttps://drive.dazidu.cn\nthe local source re-read '" +
           shown + "'\nhttps://first.test\n",
       ""},
      {"refresh no-such-file.json\n", 1, "", "line 1, refresh: no source reads '"},
      {"refresh C:/any//Where.cfg\n", 1, "", "; 'domainctl explain NAME' lists each source's file"},
  };
  for (const Case& c : cases) {
    auto result = folder.batch(c.script);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.script << result.err;
    EXPECT_EQ(result.out, c.out) << c.script;
    if (c.err.empty())
      EXPECT_EQ(result.err, "") << c.script;
    else
      EXPECT_NE(result.err.find(c.err), std::string::npos) << c.script << result.err;
    // No script has more than one failing line, and an error takes one line, so there is at most
    // one line end.
    EXPECT_LE(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }

#ifndef _WIN32
  // A path relative to where domainctl runs names the full one to give.
  // (Under Wine the test's temporary folder and its working folder lie on
  // different drives, so no relative path leads from one to the other.)
  namespace fs = std::filesystem;
  const std::string relative = fs::relative(fs::u8path(local)).u8string();
  // fs::relative gives an empty path when none leads from one place to the other, and the call
  // below would then test an empty name instead.
  ASSERT_FALSE(relative.empty());
  const testsupport::ProcessResult fromHere = folder.domainctl({"refresh", relative});
  // The path leads to the very file that the local source reads, yet it is refused: a source is
  // found by its full path. The message works out that path for the user.
  EXPECT_EQ(fromHere.exitCode, 1);
  EXPECT_EQ(fromHere.err, "domainctl: no source reads '" + relative +
                              "'; give the path in full, as the local source reads it: '" + shown +
                              "'\n");
#endif
}

// Each error of a batch is one line naming the batch's line and command;
// a wrong call's usage stays out of the batch's output; a comment may be
// indented.
TEST_F(DomainctlTest, BatchErrorsNameTheirLineAndCommand) {
  auto result = folder.batch("url account\n"
                             "\n"
                             "  # an indented comment\n"
                             "frobnicate now\n"
                             "url\n"
                             "batch other.txt\n"
                             "host account\n");
  // The wrong calls decide the exit code, although the first and last commands succeed.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "https://account.dazidu.cn\naccount.dazidu.cn\n");
  // Compared whole: one line for each error, in the order of the script, and nothing about the
  // lines that were skipped or succeeded.
  EXPECT_EQ(result.err,
            "domainctl: line 4, frobnicate: unknown command 'frobnicate'; 'domainctl --help' lists the "
            "commands\n"
            "domainctl: line 5, url: url takes one service name; 'domainctl url --help' shows how to "
            "call it\n"
            "domainctl: line 6, batch: batch does not nest; run the other file's commands in this one\n");
}

TEST_F(DomainctlTest, UnreadableContentFileIsAClearFailure) {
  auto result = folder.domainctl({"refresh", "C:/x.cfg", "--content", folder.file("missing")});
  // The call itself is well formed, so a file that cannot be read gives 1 and not the 2 of a wrong
  // call.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot read"), std::string::npos) << result.err;
}

// Bad input of every kind: one line that says what is wrong and then,
// after "; ", what to do; exit 1; never a key.
TEST_F(DomainctlTest, EveryErrorSaysWhatIsWrongAndWhatToDoInOneLine) {
  testsupport::addDevelopmentKey(folder);
  // Kept so that each message can be searched for it at the end of the loop.
  const std::string key = testsupport::developmentCipherKeyHex();
  testsupport::writeFile(folder.file("doc.json"), R"({"services": [{"name": "a", "host": "h"}]})");
  // One digit too many makes the key malformed, but the file still holds the real key. A message
  // that quoted the file would print it and fail the last check of the loop.
  testsupport::writeFile(folder.file("malformed.key"), key + "0\n");
  // A path that exists but cannot be read as a file, which must be told apart from a key that does
  // not exist.
  std::filesystem::create_directories(std::filesystem::u8path(folder.file("key-folder")));
  // The hint is a part of the message, mostly its advice. The cases share one folder, so none may
  // rely on a file that another was refused to write.
  struct Case {
    std::vector<std::string> args;
    std::string hint;  // what to do
  } cases[] = {
      {{"url", "no-such-service"}, "; 'domainctl explain no-such-service' tells why"},
      {{"url", ""}, "no service has an empty name; name the service to look up"},
      {{"refresh", "C:/x.cfg", "--content", folder.file("missing")}, "; check its name"},
      {{"batch", folder.file("missing")}, "; check its name"},
      {{"encrypt", "--key", folder.file("none.key"), folder.file("doc.json")},
       " does not exist: make one with 'domainctl keygen --cipher "},
      {{"decrypt", "--key", folder.file("malformed.key"), folder.file("doc.json")},
       ": replace it with one 'domainctl keygen --cipher' writes"},
      {{"decrypt", "--key", folder.file("key-folder"), folder.file("doc.json")},
       " cannot be read: name a key file you may read (--key)"},
      {{"decrypt", folder.file("doc.json")}, "; name the key it was encrypted with (--key)"},
      {{"encrypt", folder.file("missing")}, "; check its name"},
      {{"encrypt", folder.file("doc.json"), "-o", folder.file("no-folder/x.enc")},
       "; check that its folder exists"},
      {{"sign", "--key", testsupport::fixturePath("development_signing_private_key.pem"),
        folder.file("doc.json"), "-o", folder.file("no-folder/x.signed")},
       "; check that its folder exists"},
      {{"digest", folder.file("doc.json"), "-o", folder.file("no-folder/x.md5")},
       "; check that its folder exists"},
      {{"keygen", "--signing", folder.file("new.pem"), folder.file("no-folder/new.hex")},
       "; check that its folder exists"},
      {{"sign", "--key", folder.file("doc.json"), folder.file("doc.json")},
       "; name the private half 'domainctl keygen --signing' wrote"},
      {{"keygen", "--cipher", folder.file("domaincfg.key")}, ": name a new file"},
      {{"reg", "get", "HKCU", "Software\\NoSuchKey", "x"}, "; 'domainctl reg list'"},
      {{"event", "wait", "dsvc-e2e-never-set", "--timeout", "0"}, "; wait longer with --timeout"},
      {{"check", folder.file("missing")}, "; check its name"},
      {{"publish", "online", folder.file("doc.json")},
       "; set one with 'domainctl settings set DomainCfgUrl value URL'"},
      {{"publish", "account-custom", folder.file("doc.json")},
       "; set one with 'domainctl settings set AccountCustomDomainCfgUrl value URL'"},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessResult result = folder.domainctl(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.args[0] << ": " << result.err;
    EXPECT_EQ(result.err.rfind("domainctl: ", 0), 0u) << result.err;
    // Exactly one line end: the message is neither split over lines nor followed by the usage.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.hint), std::string::npos) << c.args[0] << ": " << result.err;
    // Checked for each command, including those that never open a key.
    EXPECT_EQ(result.err.find(key), std::string::npos) << c.args[0];
  }
}

#ifndef _WIN32
// The program folder's key, which no one outside its group may read on an
// installed system, names that group when it cannot be read; a key named
// with --key is no key of the group's.
TEST_F(DomainctlTest, AnUnreadableFolderKeyNamesTheGroupThatMayReadIt) {
  testsupport::writeFile(folder.file("doc.json"), R"({"services": [{"name": "a", "host": "h"}]})");
  // A pipe lies where the key file should be: the path exists, yet no key can be read from it.
  // This works for root as well, for whom file permissions would not stop the reading. The folder
  // must not hold a domaincfg.key yet, or the pipe could not be made.
  testsupport::Fifo folderKey(folder.file("domaincfg.key"), false);
  testsupport::Fifo namedKey(folder.file("named.key"), false);
  ASSERT_TRUE(folderKey.made());
  ASSERT_TRUE(namedKey.made());
  // Without --key the command turns to domaincfg.key in the program folder, so the advice about
  // the group applies.
  const testsupport::ProcessResult own = folder.domainctl({"decrypt", folder.file("doc.json")});
  EXPECT_EQ(own.exitCode, 1);
  EXPECT_NE(own.err.find("domaincfg.key' cannot be read: name a key file you may read (--key), "
                         "or give yourself read access to it (on an installed system: join the "
                         "group domainsvc, which may read it)\n"),
            std::string::npos)
      << own.err;
  const testsupport::ProcessResult named =
      folder.domainctl({"decrypt", "--key", folder.file("named.key"), folder.file("doc.json")});
  EXPECT_EQ(named.exitCode, 1);
  // The line end straight after "access to it" is part of the search, so the test fails if the
  // advice about the group follows here too.
  EXPECT_NE(named.err.find("named.key' cannot be read: name a key file you may read (--key), or "
                           "give yourself read access to it\n"),
            std::string::npos)
      << named.err;
}
#endif

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// settings changes one value or switch of the folder's optionhub.json and
// keeps the rest, so the aliases of the shipped switches stay on; a file
// that does not parse is named with its line and column and left as it is.
TEST(DomainctlSettings, ChangesOneSettingAndKeepsTheRest) {
  ProgramFolder folder;
  // These are plain tests without the fixture, so nothing has written settings yet.
  folder.writeSettings(kDefaultSettings);
  auto set = folder.domainctl({"settings", "set", "DomainMgrGlobalAccountDomainUrl", "value",
                               "https://id.example.test/v2"});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(folder.domainctl({"url", "account"}).out, "https://id.example.test/v2\n");
  // passport has no answer of its own here; it follows account through DomainServiceNameFallback.
  // An edit that rewrote the file without that switch would break this call.
  EXPECT_EQ(folder.domainctl({"url", "passport"}).out, "https://id.example.test/v2\n")
      << "the alias switch is kept";

  auto off = folder.domainctl({"settings", "switch", "DomainServiceNameFallback", "off"});
  EXPECT_EQ(off.exitCode, 0) << off.err;
  // With the switch off, passport is an unknown service and exits 1, which also shows that the
  // answer above came through the switch.
  EXPECT_EQ(folder.domainctl({"url", "passport"}).exitCode, 1);
  auto unset = folder.domainctl({"settings", "unset", "DomainMgrGlobalAccountDomainUrl", "value"});
  EXPECT_EQ(unset.exitCode, 0) << unset.err;
  // With the value gone, the answer comes from the built-in source again.
  EXPECT_EQ(folder.domainctl({"url", "account"}).out, "https://account.dazidu.cn\n");
  // A value may be empty (no URL then), a section or name may not.
  auto empty = folder.domainctl({"settings", "set", "DomainMgrGlobalAccountDomainUrl", "value", ""});
  EXPECT_EQ(empty.exitCode, 0) << empty.err;
  // An empty URL counts as none, so the result is the same as after unset.
  EXPECT_EQ(folder.domainctl({"url", "account"}).out, "https://account.dazidu.cn\n");

  // Two of the braces are never closed, so the text cannot be parsed.
  const std::string broken = "{\n  \"switches\": {\n  \"values\": 1\n";
  testsupport::writeFile(folder.file("optionhub.json"), broken);
  auto refused = folder.domainctl({"settings", "switch", "DomainServiceNameFallback", "on"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("does not parse (line "), std::string::npos) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  // Compared as text, not as JSON: a refused edit must not rewrite the file in any way, so that
  // the user can still mend it.
  EXPECT_EQ(testsupport::readFile(folder.file("optionhub.json")), broken);

  // The file is still the broken one. A call that got as far as reading it would exit 1, so exit 2
  // shows that the arguments are checked first.
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"settings"},
                                             {"settings", "switch", "X", "maybe"},
                                             {"settings", "set", "A", "b"},
                                             {"settings", "set", "A", "", "v"},
                                             {"settings", "set", "", "b", "v"},
                                             {"settings", "erase", "A", "b"}}) {
    auto result = folder.domainctl(wrong);
    EXPECT_EQ(result.exitCode, 2) << wrong.size();
  }
}

// Lets files be compared as JSON values, so that spacing and the order of members do not matter.
// Text that does not parse is recorded as a failure and the test goes on; the last argument tells
// the reader not to collect comments.
Json::Value parsed(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(text, root, false)) << text;
  return root;
}

// Each edit says what it did and to which file, and the file then holds
// exactly the settings before with that one change; an edit that finds
// nothing to do leaves the file alone.
TEST(DomainctlSettings, EachEditSaysWhatItDidAndChangesOnlyThat) {
  ProgramFolder folder;
  const std::string file = folder.file("optionhub.json");
  testsupport::writeFile(file, R"({"switches": {"Kept": true}, "values": {"Kept": {"name": "x"}}})");
#ifndef _WIN32
  namespace fs = std::filesystem;
  // Mode 0640 differs from what a new file commonly gets (0644 with a umask of 022), so an edit
  // that put a fresh file in place without copying the mode would be noticed.
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(fs::u8path(file), mode);
#endif
  // Taken from the command itself, so that the messages below are compared with the path as
  // domainctl spells it.
  const std::string shown = folder.domainctl({"settings", "path"}).out;
  ASSERT_FALSE(shown.empty());
  const std::string in = " in " + shown;  // the path and its line end
  // The steps run in order on one file, and each "after" builds on the step before, so they cannot
  // be reordered or run alone. Removing the last value of S removes S as well, leaving no empty
  // section. The second unset finds nothing, which is told in the message but still exits 0.
  struct Step {
    std::vector<std::string> args;
    std::string out;
    std::string after;  // the whole file as JSON
  } steps[] = {
      {{"set", "S", "n", "v"}, "values.S.n is set" + in,
       R"({"switches": {"Kept": true}, "values": {"Kept": {"name": "x"}, "S": {"n": "v"}}})"},
      {{"set", "S", "n", "w"}, "values.S.n is set" + in,
       R"({"switches": {"Kept": true}, "values": {"Kept": {"name": "x"}, "S": {"n": "w"}}})"},
      {{"switch", "W", "on"}, "switches.W is on" + in,
       R"({"switches": {"Kept": true, "W": true}, "values": {"Kept": {"name": "x"}, "S": {"n": "w"}}})"},
      {{"switch", "Kept", "off"}, "switches.Kept is off" + in,
       R"({"switches": {"Kept": false, "W": true}, "values": {"Kept": {"name": "x"}, "S": {"n": "w"}}})"},
      {{"unset", "S", "n"}, "values.S.n is removed" + in,
       R"({"switches": {"Kept": false, "W": true}, "values": {"Kept": {"name": "x"}}})"},
      {{"unset", "S", "n"}, "values.S.n is not set" + in,
       R"({"switches": {"Kept": false, "W": true}, "values": {"Kept": {"name": "x"}}})"},
      {{"unset", "Kept", "other"}, "values.Kept.other is not set" + in,
       R"({"switches": {"Kept": false, "W": true}, "values": {"Kept": {"name": "x"}}})"},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args = {"settings"};
    args.insert(args.end(), step.args.begin(), step.args.end());
    const testsupport::ProcessResult result = folder.domainctl(args);
    EXPECT_EQ(result.exitCode, 0) << step.out << result.err;
    EXPECT_EQ(result.out, step.out);
    EXPECT_EQ(result.err, "");
    // The whole file is compared, so a change to a setting that the step did not name fails too.
    EXPECT_EQ(parsed(testsupport::readFile(file)), parsed(step.after)) << step.out;
#ifndef _WIN32
    // Checked after each step, including the ones that had nothing to change.
    EXPECT_EQ(fs::status(fs::u8path(file)).permissions(), mode) << step.out;
#endif
  }

  // No file yet is no settings yet; a file that holds no object, or does
  // not parse, is named with what is wrong and left as it is.
  folder.remove("optionhub.json");
  const testsupport::ProcessResult made = folder.domainctl({"settings", "switch", "W", "on"});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.out, "switches.W is on" + in);
  // Just the part that was needed is made: there is no empty "values" beside the switch.
  EXPECT_EQ(parsed(testsupport::readFile(file)), parsed(R"({"switches": {"W": true}})"));
  std::string path = shown;
  // Drops the line end that came with the output of settings path, as the errors below put the
  // path in quotes.
  path.pop_back();
  struct Refused {
    std::string text;
    std::string err;
  } refused[] = {
      {"[1]", "domainctl: '" + path + "' holds no JSON object; copy the shipped settings over it\n"},
      {"{\n  \"a\": x}",
       "domainctl: '" + path + "' does not parse (line 2, column 8: Syntax error: value, object or "
       "array expected.); mend it, or copy the shipped settings over it\n"},
      {R"({"switches": []})",
       "domainctl: '" + path + "': its \"switches\" is no object; mend the file\n"},
  };
  for (const Refused& c : refused) {
    testsupport::writeFile(file, c.text);
    const testsupport::ProcessResult result = folder.domainctl({"settings", "switch", "W", "on"});
    EXPECT_EQ(result.exitCode, 1) << c.text;
    EXPECT_EQ(result.out, "") << c.text;
    EXPECT_EQ(result.err, c.err) << c.text;
    // The file must be left exactly as written, down to its spacing.
    EXPECT_EQ(testsupport::readFile(file), c.text);
  }
}

#ifndef _WIN32
// A settings file that is a relative link is followed from the folder it
// lies in, not from where domainctl runs, and stays a link. (Links are made
// here through the POSIX file system.)
TEST(DomainctlSettings, FollowsARelativeLinkFromItsOwnFolder) {
  namespace fs = std::filesystem;
  ProgramFolder folder;
  fs::create_directories(fs::u8path(folder.file("shared")));
  testsupport::writeFile(folder.file("shared/optionhub.json"), kDefaultSettings);
  // The target is stored as given and is relative to the folder that holds the link. Taken from
  // the working folder of the process it would name another place.
  fs::create_symlink("shared/optionhub.json", fs::u8path(folder.file("optionhub.json")));

  auto path = folder.domainctl({"settings", "path"});
  EXPECT_EQ(path.exitCode, 0) << path.err;
  // settings path names the file behind the link, not the link. The expected path is normalised,
  // so that its separators and dots take one form.
  EXPECT_EQ(path.out, fs::u8path(folder.file("shared/optionhub.json")).lexically_normal().u8string() + "\n");
  auto set = folder.domainctl({"settings", "set", "DomainMgrGlobalAccountDomainUrl", "value",
                               "https://linked.example.test"});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  // url reads its settings through the link as well, so it sees the edit made in the shared file.
  EXPECT_EQ(folder.domainctl({"url", "account"}).out, "https://linked.example.test\n");
  // symlink_status looks at the link itself, where status would follow it. An edit that renamed a
  // new file over the link would leave a regular file here.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(fs::u8path(folder.file("optionhub.json")))));
  // Read from the target directly, which shows that the edit went there.
  EXPECT_NE(testsupport::readFile(folder.file("shared/optionhub.json")).find("linked.example.test"),
            std::string::npos);
}
#endif

}  // namespace
}  // namespace e2e
