// The manager's account update reaches the two account sources it recorded,
// custom first, as one step for lookups, and the local lookups never see
// what they hold.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "service/domain_configs_mgr.h"
#include "sources/account_custom_domain_config.h"
#include "sources/account_region_domain_config.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/platform/registry_values.h"
#include "tests/support/environment_override.h"
#include "tests/support/fake_source.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/temp_dir.h"

namespace kdms {
namespace {

using registrytest::setManagerText;

template <typename Source>
class WithUrls : public Source {
 public:
  explicit WithUrls(KConfigChainOwner* owner) : Source(owner) {}
  bool init() override { return this->initWithUrls({"https://" + this->className() + ".test"}); }
};

TEST(ManagerAccountUpdate, ReachesBothAccountSourcesItRecorded) {
  testsupport::RegistrySandbox registry;
  KDomainConfigsMgr manager;
  auto* custom = new WithUrls<KAccountCustomDomainConfig>(&manager);
  auto* region = new WithUrls<KAccountRegionDomainConfig>(&manager);
  manager.linkSource(custom);
  manager.linkSource(region);
  manager.linkSource(
      (new testsupport::FakeSource())->with(testsupport::service("docs", "DEFAULT", "shared.test")),
      KDomainConfigsMgr::SourceRole::kShared);
  EXPECT_TRUE(custom->userId().empty());

  setManagerText("", "UsingUserId", "1001");
  setManagerText("1001", "userCustomDomainParamsInfo",
          R"({"user_id": "1001", "coa_id": "7"})");
  setManagerText("1001", "userRegionDomainParamsInfo",
          R"({"user_id": "1001", "company_id": "9"})");
  manager.updateAccount();
  EXPECT_EQ(custom->userId(), "1001");
  EXPECT_EQ(custom->requestParams(),
            std::vector<std::string>{"https://KAccountCustomDomainConfig.test?coaid=7"});
  EXPECT_EQ(region->requestParams(),
            std::vector<std::string>{"https://KAccountRegionDomainConfig.test?companyid=9"});

  // What only an account source holds stays out of the local lookups.
  manager.refresh(custom->filePath(), R"({"services": [{"name": "docs", "servings": [)"
                                      R"({"zoneGroup": "DEFAULT", "addresses": {"ROOT": )"
                                      R"({"host": "custom.test"}}}]}]})");
  EXPECT_EQ(manager.getDomain("docs", "").host, "custom.test");
  EXPECT_EQ(manager.getLocalDomain("docs", "").host, "shared.test");
}

// An account source whose documents come from the test, by request, and
// which can hold the update it is part of right after staging the
// document of a request.
template <typename Source>
class ServedAccount : public Source {
 public:
  ServedAccount(KConfigChainOwner* owner, std::map<std::string, std::string> documents)
      : Source(owner), documents_(std::move(documents)) {}
  bool init() override { return this->initWithUrls({"https://" + this->className() + ".test"}); }

  // The next load of a request stops after staging its document: the
  // future is ready once it stops, and release() lets it go on.
  std::future<void> holdNextLoad() {
    held_ = std::promise<void>();
    release_ = std::promise<void>();
    holding_ = true;
    return held_.get_future();
  }
  void release() { release_.set_value(); }

 protected:
  void setRequestParams(const std::vector<std::string>& list) override {
    Source::setRequestParams(list);
    if (list.empty()) return;
    auto found = documents_.find(list.front());
    if (found != documents_.end()) this->parseConfigText(found->second);
    if (holding_) {
      holding_ = false;
      held_.set_value();
      release_.get_future().wait();
    }
  }

 private:
  std::map<std::string, std::string> documents_;
  bool holding_ = false;
  std::promise<void> held_, release_;
};

std::string docsAt(const std::string& host) {
  return R"({"services": [{"name": "docs", "host": ")" + host + R"("}]})";
}

void signIn(const std::string& user, const std::string& coaId, const std::string& companyId) {
  setManagerText("", "UsingUserId", user);
  setManagerText(user, "userCustomDomainParamsInfo",
          R"({"user_id": ")" + user + R"(", "coa_id": ")" + coaId + R"("})");
  setManagerText(user, "userRegionDomainParamsInfo",
          R"({"user_id": ")" + user + R"(", "company_id": ")" + companyId + R"("})");
}

// The account sources of the first user (coa 7, company 9) and the second
// (coa 8, company 10). The second user's custom document lacks "docs":
// seen alone, it would let the first user's region document answer.
ServedAccount<KAccountCustomDomainConfig>* customOfTwoUsers(KConfigChainOwner* owner) {
  const std::string custom = "https://KAccountCustomDomainConfig.test";
  return new ServedAccount<KAccountCustomDomainConfig>(
      owner, {{custom + "?coaid=7", docsAt("custom-1001.test")},
              {custom + "?coaid=8", R"({"services": [{"name": "other", "host": "o.test"}]})"}});
}

ServedAccount<KAccountRegionDomainConfig>* regionOfTwoUsers(KConfigChainOwner* owner) {
  const std::string region = "https://KAccountRegionDomainConfig.test";
  return new ServedAccount<KAccountRegionDomainConfig>(
      owner, {{region + "?companyid=9", docsAt("region-1001.test")},
              {region + "?companyid=10", docsAt("region-1002.test")}});
}

// While an update is part way (the custom source has its new user's
// document, the region source is still loading), lookups go on without
// waiting and see the sources as they were; then both change at once.
TEST(ManagerAccountUpdate, LookupsSeeBothAccountSourcesChangeInOneStep) {
  testsupport::RegistrySandbox registry;
  signIn("1001", "7", "9");
  KDomainConfigsMgr manager;
  auto* customSource = customOfTwoUsers(&manager);
  auto* regionSource = regionOfTwoUsers(&manager);
  manager.linkSource(customSource);
  manager.linkSource(regionSource);
  ASSERT_EQ(manager.getDomain("docs", "").host, "custom-1001.test");

  signIn("1002", "8", "10");
  std::future<void> regionHeld = regionSource->holdNextLoad();
  std::thread update([&] { manager.updateAccount(); });
  ASSERT_EQ(regionHeld.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto duringUpdate = std::async(std::launch::async, [&] { return manager.getDomain("docs", "").host; });
  const bool answered = duringUpdate.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  regionSource->release();
  update.join();
  ASSERT_TRUE(answered) << "a lookup waited for the account update";
  EXPECT_EQ(duringUpdate.get(), "custom-1001.test");
  EXPECT_EQ(manager.getDomain("docs", "").host, "region-1002.test");
  EXPECT_EQ(manager.getDomain("other", "").host, "o.test");
}

// A manager that counts the account updates its callbacks ask for, in a
// counter that outlives it (its callbacks run until its base stops them).
class CountingManager : public KDomainConfigsMgr {
 public:
  explicit CountingManager(concurrenttest::Counter& updates) : updates_(updates) {}
  ~CountingManager() override { stopChangeCallbacks(); }
  void updateAccount() override {
    KDomainConfigsMgr::updateAccount();
    updates_.bump();
  }

 private:
  concurrenttest::Counter& updates_;
};

// The custom source is linked, the region source is in its init (it read
// the first user), and the account-change event comes: once the chain is
// built, both sources hold the second user's documents, not one each.
TEST(ManagerAccountUpdate, AnAccountChangeWhileTheChainIsBuiltReachesBothSources) {
  testsupport::RegistrySandbox registry;
  testsupport::TempDir objects;
  testsupport::EnvironmentOverride objectFolder("DOMAINSVC_OBJECT_DIR", objects.file("objects"));
  signIn("1001", "7", "9");
  concurrenttest::Counter updates;
  CountingManager manager(updates);
  auto* customSource = customOfTwoUsers(&manager);
  auto* regionSource = regionOfTwoUsers(&manager);
  manager.linkSource(customSource);
  ASSERT_EQ(customSource->listenedEvents().size(), 2u) << "the custom source listens";

  std::future<void> regionHeld = regionSource->holdNextLoad();
  std::thread linking([&] { manager.linkSource(regionSource); });
  const bool held = regionHeld.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  bool updated = false;
  if (held) {
    signIn("1002", "8", "10");
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, kAccountChangedEvent));
    EXPECT_TRUE(event && SetEvent(event.get()));
    updated = updates.waitFor(1);
  }
  regionSource->release();
  linking.join();
  ASSERT_TRUE(held) << "the region source's init never loaded";
  ASSERT_TRUE(updated) << "the account-change callback never ran";
  EXPECT_EQ(manager.getDomain("other", "").host, "o.test") << "custom source on the second user";
  EXPECT_EQ(manager.getDomain("docs", "").host, "region-1002.test")
      << "region source on the second user";
}

}  // namespace
}  // namespace kdms
