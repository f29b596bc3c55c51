// The manager over sources the tests fill. This process's configuration
// center turns the chain and the alias fallback on.
#include "service/domain_configs_mgr.h"

#include <gtest/gtest.h>

#include "tests/support/fake_source.h"

namespace kdms {
namespace {

using Role = KDomainConfigsMgr::SourceRole;
using testsupport::FakeSource;
using testsupport::service;

// Returns a copy, so it can be applied to the temporary a lookup returns. A lookup that found
// nothing shows up as an empty string.
std::string hostOf(const DomainAddress& address) { return address.host; }

// The alias goes one way and one step: "passport" leads to "account", which leads nowhere, so a
// retry cannot loop. The lookups of "passport" further down rely on this setting.
TEST(ManagerGate, ThisProcessHasTheChainAndTheFallbackOn) {
  EXPECT_TRUE(KDomainConfigsMgr::isSourceChainEnabled());
  EXPECT_EQ(KDomainConfigsMgr::fallbackServiceName("passport"), "account");
  EXPECT_EQ(KDomainConfigsMgr::fallbackServiceName("account"), "");
  EXPECT_EQ(KDomainConfigsMgr::fallbackServiceName("Passport"), "") << "exact match only";
}

// Only an empty zone group is replaced by "DEFAULT". An unknown one such as "Z" is not, and gets
// an empty address although the service has a default serving.
TEST(ManagerLookup, EmptyZoneGroupMeansDefault) {
  KDomainConfigsMgr manager;
  manager.linkSource((new FakeSource())->with(service("docs", "DEFAULT", "d.test")), Role::kShared);
  EXPECT_EQ(hostOf(manager.getDomain("docs", "")), "d.test");
  EXPECT_EQ(hostOf(manager.getDomain("docs", "DEFAULT")), "d.test");
  EXPECT_EQ(manager.getDomain("docs", "Z"), DomainAddress());
}

// Sources are asked in the order they were linked. "docs" is in the region and the shared source,
// so the full lookup stops at region.test, while the local one passes over both account roles and
// reaches shared.test.
TEST(ManagerLookup, LocalLookupsSkipTheAccountSources) {
  KDomainConfigsMgr manager;
  manager.linkSource((new FakeSource())
                         ->with(service("only-custom", "DEFAULT", "custom.test"))
                         ->with(service("account", "DEFAULT", "custom.test")),
                     Role::kAccountCustom);
  manager.linkSource((new FakeSource())->with(service("docs", "DEFAULT", "region.test")),
                     Role::kAccountRegion);
  manager.linkSource((new FakeSource())
                         ->with(service("docs", "DEFAULT", "shared.test"))
                         ->with(service("account", "DEFAULT", "shared.test")),
                     Role::kShared);

  EXPECT_EQ(hostOf(manager.getDomain("only-custom", "")), "custom.test");
  EXPECT_EQ(manager.getLocalDomain("only-custom", ""), DomainAddress());
  EXPECT_EQ(hostOf(manager.getDomain("docs", "")), "region.test");
  EXPECT_EQ(hostOf(manager.getLocalDomain("docs", "")), "shared.test");
  // The alias retry starts where the first try did.
  EXPECT_EQ(hostOf(manager.getDomain("passport", "")), "custom.test");
  // No source holds "passport", so both lookups retry with "account", which the custom and the
  // shared source hold with different hosts. A local retry that began at the head of the chain
  // would return custom.test here.
  EXPECT_EQ(hostOf(manager.getLocalDomain("passport", "")), "shared.test");
}

TEST(ManagerLookup, EarlierSourceWinsUntilItsDocumentEmpties) {
  KDomainConfigsMgr manager;
  // The claimed path is what lets the refresh below find this source; the other two claim none.
  manager.linkSource(
      (new FakeSource())->with(service("docs", "DEFAULT", "online.test"))->claiming("X:\\online.cfg"),
      Role::kShared);
  manager.linkSource((new FakeSource())->with(service("docs", "Z", "zoned.test")), Role::kShared);
  manager.linkSource((new FakeSource())->with(service("docs", "DEFAULT", "builtin.test")),
                     Role::kShared);

  EXPECT_EQ(hostOf(manager.getDomain("docs", "")), "online.test");
  // An empty service list is a valid document: it replaces what the source held instead of being
  // ignored, so the source stays in the chain but no longer answers for "docs".
  manager.refresh("X:\\online.cfg", R"({"services": []})");
  EXPECT_EQ(hostOf(manager.getDomain("docs", "")), "builtin.test")
      << "a source holding the service only for another zone group is passed over";
  // The same middle source that was passed over for the default zone group answers for its own.
  EXPECT_EQ(hostOf(manager.getDomain("docs", "Z")), "zoned.test");
}

// The whole chain is searched for the name itself before an alias is considered, so "login" gets
// its own serving, former.test, and not the one of "account".
TEST(ManagerLookup, AliasIsTriedOnlyWhenTheNameFindsNothing) {
  KDomainConfigsMgr manager;
  manager.linkSource((new FakeSource())
                         ->with(service("account", "DEFAULT", "current.test"))
                         ->with(service("login", "DEFAULT", "former.test")),
                     Role::kShared);
  EXPECT_EQ(hostOf(manager.getDomain("login", "")), "former.test");
  EXPECT_EQ(hostOf(manager.getDomain("passport", "")), "current.test");
  EXPECT_EQ(hostOf(manager.getLocalDomain("passport", "")), "current.test");
  EXPECT_EQ(manager.getDomain("nothing", ""), DomainAddress());
}

TEST(ManagerLookup, FoundEmptyAddressIsTheAnswer) {
  KDomainConfigsMgr manager;
  DomainService blank;
  blank.name = "passport";
  // The serving exists but its address is blank. Found and not found therefore look alike to the
  // caller, and the manager must decide by the serving's presence: deciding by an empty host would
  // move on to "account" and return a.test.
  blank.servings["DEFAULT"] = DomainAddress();
  manager.linkSource((new FakeSource())->with(blank), Role::kShared);
  manager.linkSource((new FakeSource())->with(service("account", "DEFAULT", "a.test")),
                     Role::kShared);
  EXPECT_EQ(manager.getDomain("passport", ""), DomainAddress())
      << "neither later sources nor the alias are tried once a serving is found";
}

TEST(ManagerChain, SourceWhoseInitFailsIsDeletedAndNeverAsked) {
  // Declared outside the inner block because the manager's destructor still causes a source to
  // write to it.
  int deleted = 0;
  {
    KDomainConfigsMgr manager;
    // The manager owns a source from this call on and deletes it before returning if its init
    // fails, so a caller must not keep using the pointer without knowing the outcome.
    manager.linkSource(new FakeSource({{"docs", service("docs", "DEFAULT", "failed.test")}},
                                      false, &deleted),
                       Role::kShared);
    EXPECT_EQ(deleted, 1);
    manager.linkSource(new FakeSource({{"docs", service("docs", "DEFAULT", "ok.test")}}, true,
                                      &deleted),
                       Role::kShared);
    // The failed source was linked first and held the same service, so ok.test also shows that it
    // left the chain.
    EXPECT_EQ(hostOf(manager.getLocalDomain("docs", "")), "ok.test");
    manager.updateAccount();  // no account source: nothing to do
  }
  // One deletion for each source: the failed one during linking, the other here. A second deletion
  // of the failed source would make it 3.
  EXPECT_EQ(deleted, 2) << "the manager's destruction deletes the chain";
}

TEST(ManagerChain, EmptyChainAnswersNothingAndIgnoresRequests) {
  KDomainConfigsMgr manager;
  EXPECT_EQ(manager.getDomain("account", ""), DomainAddress());
  EXPECT_EQ(manager.getLocalDomain("account", ""), DomainAddress());
  // No source can claim this path, and the empty path below is no different. These calls have no
  // expectation of their own; they only have to return.
  manager.refresh("C:/x.cfg", R"({"services": []})");
  manager.refresh("", "");
  manager.updateAccount();
}

TEST(ManagerInstance, ProcessChainIsGlobalThenBuiltIn) {
  KDomainConfigsMgr* manager = KDomainConfigsMgr::instance();
  // Fatal, because the pointer is dereferenced below. The instance is shared by the whole process,
  // so this test only reads from it.
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager, KDomainConfigsMgr::instance());
  // This process's configuration center sets the global account URL.
  DomainAddress account = manager->getDomain("account", "");
  EXPECT_EQ(account.host, "global.example.test");
  EXPECT_EQ(account.port, 8443);
  EXPECT_EQ(account.path, "/acct");
  // The full and the local lookup agree, so no account source in this chain answers for "account"
  // ahead of the global one.
  EXPECT_EQ(manager->getLocalDomain("account", ""), account);
  // Everything else comes from the compiled-in document.
  EXPECT_FALSE(manager->getDomain("drive", "").host.empty());
}

}  // namespace
}  // namespace kdms
