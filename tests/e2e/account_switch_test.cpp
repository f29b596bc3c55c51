// A running host of the library while the signed-in user changes to one
// whose cache files nobody has written yet: both account sources empty at
// once, lookups fall through to the next source, and the previous user's
// documents are never served to the new one.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/cache_host.h"

namespace e2e {
namespace {

const char kBuiltInAccount[] = "https://account.dazidu.cn";

TEST(AccountSwitch, ANewUserWithoutCacheFilesFallsThroughNeverToThePreviousUsersDocuments) {
  CacheHost host;
  auto watch = host.watch({"account", "drive"}, 5);
  ASSERT_EQ(watch->readLine(), std::string("account ") + kBuiltInAccount);
  const std::string builtInDrive = watch->readLine();
  ASSERT_NE(builtInDrive.find("drive https://"), std::string::npos) << builtInDrive;

  ASSERT_EQ(host.domainctl({"account", "sign-in", "1001", "--coa", "77"}).exitCode, 0);
  host.publish("account-custom", host.document("custom-a.json", {{"account", "custom-a.test"}}));
  EXPECT_EQ(watch->readLine(), "account https://custom-a.test");
  host.publish("account-region", host.document("region-a.json", {{"drive", "region-a.test"}}));
  EXPECT_EQ(watch->readLine(), "drive https://region-a.test");

  // Another user, for whom nothing has been published.
  ASSERT_EQ(host.domainctl({"account", "sign-in", "2002", "--coa", "88"}).exitCode, 0);
  const std::set<std::string> fallen = {watch->readLine(), watch->readLine()};
  EXPECT_EQ(fallen, (std::set<std::string>{std::string("account ") + kBuiltInAccount, builtInDrive}));

  // A new host agrees, and the new user's own file, once written, answers.
  EXPECT_EQ(host.domainctl({"url", "account"}).out, std::string(kBuiltInAccount) + "\n");
  host.publish("account-custom", host.document("custom-b.json", {{"account", "custom-b.test"}}));
  EXPECT_EQ(watch->readLine(), "account https://custom-b.test");
  EXPECT_EQ(watch->wait(), 0);
}

}  // namespace
}  // namespace e2e
