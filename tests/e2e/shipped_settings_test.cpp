// The configuration center's settings as the program folder ships them:
// the built-in document, and former service names answered under their
// current ones, as the README says.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/program_folder.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

TEST(ShippedSettings, AnswerFormerNamesFromTheBuiltInDocument) {
  ProgramFolder folder;
  folder.writeSettings(testsupport::readFile(std::string(DSVC_BIN_DIR) + "/optionhub.json"));
  const testsupport::ProcessResult current = folder.domainctl({"url", "account"});
  EXPECT_EQ(current.exitCode, 0) << current.err;
  EXPECT_EQ(current.out, "https://account.dazidu.cn\n");
  for (const char* former : {"passport", "login", "user-center"}) {
    const testsupport::ProcessResult answered = folder.domainctl({"url", former});
    EXPECT_EQ(answered.exitCode, 0) << former << ": " << answered.err;
    EXPECT_EQ(answered.out, current.out) << former;
  }
}

}  // namespace
}  // namespace e2e
