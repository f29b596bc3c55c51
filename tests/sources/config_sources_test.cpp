// The global and built-in sources as this process's configuration center
// sets them up: a global account URL and the "domain_cn" document.
#include <gtest/gtest.h>

#include "sources/builtin_domain_config.h"
#include "sources/global_domain_config.h"
#include "service/domain_configs_mgr.h"

namespace kdms {
namespace {

// The source runs without a manager. Its single service is built from the configured URL, split
// into scheme, host, port and path, with the path keeping its leading slash.
TEST(GlobalSource, HoldsOnlyAccountWithTheConfiguredUrlsParts) {
  KGlobalDomainConfig source(nullptr);
  ASSERT_TRUE(source.init());
  ASSERT_EQ(source.configData().size(), 1u);
  const DomainService& account = source.configData().at("account");
  EXPECT_EQ(account.name, "account");
  ASSERT_EQ(account.servings.size(), 1u);
  const DomainAddress& address = account.servings.at("DEFAULT");
  EXPECT_EQ(address.scheme, "https");
  EXPECT_EQ(address.host, "global.example.test");
  EXPECT_EQ(address.port, 8443);
  EXPECT_EQ(address.path, "/acct");
  // A service the source does not hold gives an empty address, not the account one.
  EXPECT_TRUE(source.getDomain("drive", "DEFAULT").empty());
  EXPECT_TRUE(source.filePath().empty());
}

TEST(BuiltInSource, ParsesTheChosenDocumentKeepingEmptySchemes) {
  KBuiltInDomainConfig source(nullptr);
  ASSERT_TRUE(source.init());
  EXPECT_EQ(source.configData().size(), 465u);
  EXPECT_EQ(source.configData().count("account"), 1u);
  // Two matches the addresses counted under the empty scheme in the document's own test, so
  // parsing neither fills in a default nor drops those services.
  int emptySchemes = 0;
  for (const auto& entry : source.configData())
    for (const auto& serving : entry.second.servings)
      if (serving.second.scheme.empty()) ++emptySchemes;
  EXPECT_EQ(emptySchemes, 2);
}

TEST(BuiltInSource, RefreshesThroughTheManagerNeverReachIt) {
  KDomainConfigsMgr manager;
  // The pointer is kept to inspect the source after linking. The test never deletes it.
  auto* source = new KBuiltInDomainConfig(&manager);
  manager.linkSource(source, KDomainConfigsMgr::SourceRole::kShared);
  const std::string emptyDocument = R"({"services": []})";
  // Each path is tried with a valid document that has no services and with empty text. Had either
  // replaced the content, the count of 465 below would not hold.
  for (const char* path : {"", "/", "C:\\any.cfg", "c:/ANY.cfg"}) {
    manager.refresh(path, emptyDocument);
    manager.refresh(path, "");
  }
  EXPECT_EQ(source->configData().size(), 465u);
}

}  // namespace
}  // namespace kdms
