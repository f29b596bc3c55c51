// domainctl in a program folder of its own, through the real library.
#include <gtest/gtest.h>

#include "tests/e2e/program_folder.h"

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

}  // namespace
}  // namespace e2e
