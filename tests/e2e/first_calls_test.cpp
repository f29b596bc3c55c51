// The first calls into a freshly loaded library, from a C host in a program
// folder of its own.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/program_folder.h"

namespace e2e {
namespace {

class FirstCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.writeSettings(settings({"DomainMgrUsingNewConfigMgr"},
                                  {{"DomainCfgLocal", "resKey", "domain_cn"}}));
  }
  ProgramFolder folder;
};

TEST_F(FirstCallsTest, NullNamesAnswerNullWithoutBuildingTheManager) {
  auto result = folder.exportsProbe({"null"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "null answers: yes\n"
            "center loaded: no\n"
            "https://account.dazidu.cn\n"
            "center loaded: yes\n");
}

TEST_F(FirstCallsTest, SimultaneousFirstLookupsAllAnswer) {
  auto result = folder.exportsProbe({"race", "16", "account"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream lines(result.out);
  int answers = 0;
  for (std::string line; std::getline(lines, line); ++answers)
    EXPECT_EQ(line, "https://account.dazidu.cn") << "thread " << answers;
  EXPECT_EQ(answers, 16);
}

}  // namespace
}  // namespace e2e
