// explain with the chain switched off: the built-in source alone answers,
// asked by a former name's current one.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/program_folder.h"

namespace e2e {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ExplainChainOff, AFormerNameIsAskedAsItsCurrentOneAndSaysSo) {
  ProgramFolder folder;
  folder.writeSettings(settings({"DomainServiceNameFallback"}, {{"DomainCfgLocal", "resKey", "domain_cn"}}));
  const testsupport::ProcessResult former = folder.domainctl({"explain", "login"});
  EXPECT_EQ(former.exitCode, 0) << former.err;
  EXPECT_TRUE(contains(former.out, "chain (switched off: the built-in source alone), first to answer wins:\n"))
      << former.out;
  EXPECT_TRUE(contains(former.out, "\"login\" for DEFAULT:\n"
                                   "with the chain switched off it is asked as its alias \"account\":\n"))
      << former.out;
  EXPECT_TRUE(contains(former.out, "built-in: answers https://account.dazidu.cn\n")) << former.out;
  EXPECT_EQ(folder.domainctl({"url", "login"}).out, "https://account.dazidu.cn\n");

  // A current name is asked as itself.
  const testsupport::ProcessResult current = folder.domainctl({"explain", "account"});
  EXPECT_EQ(current.exitCode, 0) << current.err;
  EXPECT_FALSE(contains(current.out, "asked as its alias")) << current.out;
  EXPECT_TRUE(contains(current.out, "built-in: answers https://account.dazidu.cn\n")) << current.out;
}

}  // namespace
}  // namespace e2e
