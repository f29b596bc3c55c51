// domainctl fetch where it is built and where it is not: the Windows
// program has no HTTPS client and says so with exit 2; elsewhere the same
// call reaches the source's settings (the full behaviour is test_fetch's).
#include <gtest/gtest.h>

#include "tests/e2e/program_folder.h"

namespace e2e {
namespace {

TEST(DomainctlFetch, SaysWhetherItIsBuiltInThisProgram) {
  ProgramFolder folder;
  folder.writeSettings(settings({"DomainMgrUsingNewConfigMgr"}, {}));
  const testsupport::ProcessResult result = folder.domainctl({"fetch", "online"});
#ifdef _WIN32
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("fetch is not built in this program"), std::string::npos) << result.err;
#else
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("no online URL is configured"), std::string::npos) << result.err;
#endif
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace e2e
