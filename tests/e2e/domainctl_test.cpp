// domainctl in a program folder of its own, through the real library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/program_folder.h"
#include "tests/support/crypto_fixtures.h"

namespace e2e {
namespace {

const std::string kDefaultSettings =
    settings({"DomainMgrUsingNewConfigMgr", "DomainServiceNameFallback"},
             {{"DomainCfgLocal", "resKey", "domain_cn"}});

class DomainctlTest : public ::testing::Test {
 protected:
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
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("no-such-service"), std::string::npos) << result.err;
  }
}

TEST_F(DomainctlTest, WrongCallsExitWithUsage) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"lookup", "account"},
      {"url"},
      {"url", "a", "b"},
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
  EXPECT_EQ(result.out, "domainctl " DSVC_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(DomainctlTest, HelpIsShownForEveryCommand) {
  for (const char* command : {"--help", "url", "host", "refresh", "update-account", "batch"}) {
    auto result = std::string(command) == "--help" ? folder.domainctl({command})
                                                   : folder.domainctl({command, "--help"});
    EXPECT_EQ(result.exitCode, 0) << command;
    EXPECT_NE(result.out.find("usage"), std::string::npos) << command;
  }
}

TEST_F(DomainctlTest, RefreshAndAccountUpdateLeaveTheBuiltInDocumentAlone) {
  testsupport::writeFile(folder.file("empty.json"), R"({"services": []})");
  auto result = folder.batch("refresh " + folder.file("empty.json") + " --content " +
                             folder.file("empty.json") +
                             "\n"
                             "refresh C:/any//Where.cfg\n"
                             "update-account\n"
                             "url account\n");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "https://account.dazidu.cn\n");
}

TEST_F(DomainctlTest, UnreadableContentFileIsAClearFailure) {
  auto result = folder.domainctl({"refresh", "C:/x.cfg", "--content", folder.file("missing")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot read"), std::string::npos) << result.err;
}

// Bad input of every kind: one line that says what is wrong and then,
// after "; ", what to do; exit 1; never a key.
TEST_F(DomainctlTest, EveryErrorSaysWhatIsWrongAndWhatToDoInOneLine) {
  testsupport::addDevelopmentKey(folder);
  const std::string key = testsupport::developmentCipherKeyHex();
  testsupport::writeFile(folder.file("doc.json"), R"({"services": [{"name": "a", "host": "h"}]})");
  testsupport::writeFile(folder.file("malformed.key"), key + "0\n");
  std::filesystem::create_directories(std::filesystem::u8path(folder.file("key-folder")));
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
      {{"sign", "--key", folder.file("doc.json"), folder.file("doc.json")},
       "; name the private half 'domainctl keygen --signing' wrote"},
      {{"keygen", "--cipher", folder.file("domaincfg.key")}, ": name a new file"},
      {{"reg", "get", "HKCU", "Software\\NoSuchKey", "x"}, "; 'domainctl reg list'"},
      {{"event", "wait", "dsvc-e2e-never-set", "--timeout", "0"}, "; wait longer with --timeout"},
      {{"check", folder.file("missing")}, "; check its name"},
      {{"publish", "online", folder.file("doc.json")}, "; set values.DomainCfgUrl.value"},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessResult result = folder.domainctl(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.args[0] << ": " << result.err;
    EXPECT_EQ(result.err.rfind("domainctl: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.hint), std::string::npos) << c.args[0] << ": " << result.err;
    EXPECT_EQ(result.err.find(key), std::string::npos) << c.args[0];
  }
}

}  // namespace
}  // namespace e2e
