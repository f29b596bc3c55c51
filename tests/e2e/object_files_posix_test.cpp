// The files of named objects that hosts of the library leave in the
// objects folder, and a folder on a full file system, with domainctl as
// the host and the online source configured (its listener creates the
// online cache event).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/cache_host.h"
#include "tests/support/environment_override.h"
#include "tests/support/host.h"
#include "tests/support/line_process.h"
#include "tests/support/private_mounts_posix.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

const char kBuiltInAccount[] = "https://account.dazidu.cn\n";
const char kOnlineEventFile[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";

class ObjectFiles : public ::testing::Test {
 protected:
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error))
      names.push_back(entry.path().filename().string());
    return names;
  }
  std::string folder() const { return objects_.file("objects"); }

  CacheHost host_;
  testsupport::TempDir objects_;
  // Set after the host's own, so that every process here uses this one.
  testsupport::EnvironmentOverride objectDir_{"DOMAINSVC_OBJECT_DIR", objects_.file("objects")};
};

TEST_F(ObjectFiles, NoneOutlivesTheHostsThatHeldThem) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
  } cases[] = {
      {"url", {"url", "account"}},
      {"explain", {"explain", "account"}},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessResult result = host_.domainctl(c.args);
    EXPECT_EQ(result.exitCode, 0) << c.label << ": " << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder())) << c.label << ": the host made no object";
    EXPECT_EQ(left(), std::vector<std::string>()) << c.label;
  }

  // A watching host killed while it listens leaves its objects behind,
  // until the next host starts.
  std::unique_ptr<testsupport::LineProcess> watcher = host_.watch({"account"}, 100);
  EXPECT_EQ(watcher->readLine(), "account https://account.dazidu.cn");
  watcher->kill();
  EXPECT_EQ(watcher->wait(), -1);
  const std::vector<std::string> dead = left();
  EXPECT_NE(std::find(dead.begin(), dead.end(), kOnlineEventFile), dead.end());
  const testsupport::ProcessResult next = host_.domainctl({"url", "account"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(left(), std::vector<std::string>()) << "after the next start";
}

TEST_F(ObjectFiles, AFullFolderLeavesTheHostAnswering) {
  // A 64 KiB file system filled up: no object file fits.
  const std::string script =
      "mkdir -p \"$1\" && mount -t tmpfs -o size=64k,mode=0700 tmpfs \"$1\" || exit 100\n"
      "dd if=/dev/zero of=\"$1/filler\" bs=4096 2>/dev/null\n"
      "shift; exec \"$@\"";
  const testsupport::ProcessResult result = testsupport::runWithPrivateMounts(
      script, {folder(), host_.folderFile(testsupport::exe("domainctl")), "url", "account"});
  ASSERT_NE(result.exitCode, 100) << "no tmpfs could be mounted: " << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, kBuiltInAccount);
}

}  // namespace
}  // namespace e2e
