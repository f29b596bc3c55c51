// explain in a host whose "OnlineConfigRequestParams" changed after its
// chain was built: it names the cache file writers now write, the one the
// current value names, which this host no longer reads.
#include <gtest/gtest.h>

#include <string>

#include "integrity/md5_hex.h"
#include "tests/e2e/cache_host.h"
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

}  // namespace
}  // namespace e2e
