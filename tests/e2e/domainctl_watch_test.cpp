// domainctl watch in a process of its own while writers in others change
// the answers it follows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/cache_host.h"
#include "tests/support/host.h"
#include "tests/support/line_process.h"

namespace e2e {
namespace {

const char kBuiltInAccount[] = "https://account.dazidu.cn";

std::unique_ptr<testsupport::LineProcess> watch(const CacheHost& host,
                                                const std::vector<std::string>& args) {
  std::vector<std::string> argv = {host.folderFile(testsupport::exe("domainctl")), "watch"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto process = std::make_unique<testsupport::LineProcess>(argv);
  EXPECT_TRUE(process->started());
  return process;
}

// Every line watch printed until it ended.
std::vector<std::string> linesUntilTheEnd(testsupport::LineProcess& process) {
  std::vector<std::string> lines;
  for (std::string line; process.readLine(&line, 30000);) lines.push_back(line);
  return lines;
}

// Without --for, watch waits as long as it takes for its --count changes;
// one document that changes two names at once is two changes, and
// --count 1 prints only the first.
TEST(Watch, WaitsForItsCountOfChangesAndStopsAtIt) {
  CacheHost host;
  auto watcher = watch(host, {"--count", "1", "account", "drive"});
  ASSERT_EQ(watcher->readLine(), std::string("account ") + kBuiltInAccount);
  const std::string drive = watcher->readLine();
  ASSERT_EQ(drive.rfind("drive ", 0), 0u) << drive;
  host.publish("online", host.document("both.json", {{"account", "a.test"}, {"drive", "d.test"}}));
  EXPECT_EQ(linesUntilTheEnd(*watcher), std::vector<std::string>{"account https://a.test"});
  int exitCode = -1;
  EXPECT_TRUE(watcher->wait(20000, &exitCode)) << "watch goes on after its count";
  EXPECT_EQ(exitCode, 0);
}

// watch --local follows the sources past the account ones all along: a
// per-account document for the name is no change to it, an online one is.
TEST(Watch, LocalFollowsOnlyTheSourcesPastTheAccountOnes) {
  CacheHost host;
  ASSERT_EQ(host.domainctl({"account", "sign-in", "1001", "--company", "5"}).exitCode, 0);
  auto watcher = watch(host, {"--local", "--count", "1", "account"});
  ASSERT_EQ(watcher->readLine(), std::string("account ") + kBuiltInAccount);
  host.publish("account-custom", host.document("custom.json", {{"account", "custom.test"}}));
  EXPECT_EQ(host.domainctl({"url", "account"}).out, "https://custom.test\n");
  host.publish("online", host.document("online.json", {{"account", "online.test"}}));
  EXPECT_EQ(linesUntilTheEnd(*watcher), std::vector<std::string>{"account https://online.test"});
  int exitCode = -1;
  EXPECT_TRUE(watcher->wait(20000, &exitCode));
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
}  // namespace e2e
