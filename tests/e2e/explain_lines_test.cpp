// Lines of explain that only some setups bring out: the cache file writers
// now write, in a host whose "OnlineConfigRequestParams" changed after its
// chain was built; the current name a former one is asked as, with the
// chain switched off.
#include <gtest/gtest.h>

#include <string>

#include "integrity/md5_hex.h"
#include "tests/e2e/cache_host.h"
#include "tests/e2e/program_folder.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

const char kManagerKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";

TEST(ExplainRequestParams, AChangeSinceTheChainWasBuiltNamesTheFileWritersNowWrite) {
  CacheHost host;
  host.setManagerValue("OnlineConfigRequestParams", "?v=1");
  const CacheUrls urls;
  const std::string first = urls.online.substr(0, urls.online.find(','));
  const std::string second = urls.online.substr(urls.online.find(',') + 1);
  const auto cachePath = [&](const std::string& p) {
    return host.domainFolder() + "\\domain_" + kdms::md5Hex(first + p + p + second + p + p) + ".cfg";
  };
  // One process: the chain is built by the first explain, the value
  // changes, then explain looks again.
  const std::string script = host.folderFile("params.batch");
  testsupport::writeFile(script, "explain account\n"
                                 "reg set HKCU " + std::string(kManagerKey) +
                                     " OnlineConfigRequestParams ?v=2\n"
                                     "explain account\n");
  const testsupport::ProcessResult result = host.domainctl({"batch", script});
  const std::string expected = "     request parameters: OnlineConfigRequestParams was '?v=1' when "
                               "this chain was built and is '?v=2' now: writers now write " +
                               systemPath(cachePath("?v=2")) + ", which only programs started "
                               "since read; start the others again\n";
  const size_t rerun = result.out.find("program folder: ", 1);
  ASSERT_NE(rerun, std::string::npos) << "explain did not run twice\n" << result.out << result.err;
  const std::string again = result.out.substr(rerun);
  EXPECT_NE(again.find(expected), std::string::npos)
      << "no\n" << expected << "in\n" << result.out << result.err;
  EXPECT_NE(again.find("     file: " + systemPath(cachePath("?v=1")) + " "), std::string::npos)
      << "the host still reads the file of the value it was built with\n" << result.out;
  EXPECT_EQ(result.out.substr(0, result.out.size() - again.size()).find("request parameters:"),
            std::string::npos)
      << "nothing had changed at the first explain\n" << result.out;

  // Unchanged since the build: nothing to say.
  const testsupport::ProcessResult unchanged = host.domainctl({"explain", "account"});
  EXPECT_EQ(unchanged.out.find("request parameters:"), std::string::npos) << unchanged.out;
}

// With the chain switched off the built-in source alone answers, asked by
// a former name's current one.
TEST(ExplainChainOff, AFormerNameIsAskedAsItsCurrentOneAndSaysSo) {
  const auto says = [](const testsupport::ProcessResult& result, const std::string& part) {
    return result.out.find(part) != std::string::npos;
  };
  ProgramFolder folder;
  folder.writeSettings(settings({"DomainServiceNameFallback"}, {{"DomainCfgLocal", "resKey", "domain_cn"}}));
  const testsupport::ProcessResult former = folder.domainctl({"explain", "login"});
  EXPECT_EQ(former.exitCode, 0) << former.err;
  EXPECT_TRUE(says(former, "chain (switched off: the built-in source alone), first to answer wins:\n"))
      << former.out;
  EXPECT_TRUE(says(former, "\"login\" for DEFAULT:\n"
                           "with the chain switched off it is asked as its alias \"account\":\n"))
      << former.out;
  EXPECT_TRUE(says(former, "built-in: answers https://account.dazidu.cn\n")) << former.out;
  EXPECT_EQ(folder.domainctl({"url", "login"}).out, "https://account.dazidu.cn\n");

  // A current name is asked as itself.
  const testsupport::ProcessResult current = folder.domainctl({"explain", "account"});
  EXPECT_EQ(current.exitCode, 0) << current.err;
  EXPECT_FALSE(says(current, "asked as its alias")) << current.out;
  EXPECT_TRUE(says(current, "built-in: answers https://account.dazidu.cn\n")) << current.out;
}

}  // namespace
}  // namespace e2e
