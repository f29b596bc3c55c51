// "OnlineConfigRequestParams" from the writer to a host of the library:
// the file the writer publishes for the parameters is the one the library
// reads, so a lookup in a new host answers from it.
#include <gtest/gtest.h>

#include <string>

#include "integrity/md5_hex.h"
#include "tests/e2e/cache_host.h"

namespace e2e {
namespace {

TEST(OnlineRequestParams, TheLibraryReadsTheFileTheWriterPublishes) {
  const struct {
    const char* row;
    std::string params;  // empty: not set
  } cases[] = {
      {"no parameters", ""},
      {"parameters", "&v=6&lang=zh"},
  };
  for (const auto& c : cases) {
    CacheHost host;
    if (!c.params.empty()) host.setManagerValue("OnlineConfigRequestParams", c.params);
    const CacheUrls urls;
    const std::string first = urls.online.substr(0, urls.online.find(','));
    const std::string second = urls.online.substr(urls.online.find(',') + 1);
    const std::string path =
        host.publish("online", host.document("online.json", {{"account", "online.test"}}));
    EXPECT_EQ(path, host.domainFolder() + "\\domain_" +
                        kdms::md5Hex(first + c.params + c.params + second + c.params + c.params) +
                        ".cfg")
        << c.row;
    const testsupport::ProcessResult lookup = host.domainctl({"url", "account"});
    EXPECT_EQ(lookup.out, "https://online.test\n") << c.row;
  }
}

}  // namespace
}  // namespace e2e
