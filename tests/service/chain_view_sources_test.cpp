// explain's account of the sources that read no file: what each says it
// serves from, under the class and kind it reports.
#include <gtest/gtest.h>

#include <string>

#include "service/domain_configs_mgr.h"
#include "service/domain_configs_view.h"
#include "sources/builtin_domain_config.h"
#include "sources/global_domain_config.h"
#include "tests/support/registry_sandbox.h"

namespace kdms {
namespace {

// The unit tests' configuration center sets a global account URL and the
// built-in document's key.
TEST(ChainView, ASourceWithoutAFileSaysWhatItServesFrom) {
  testsupport::RegistrySandbox registry;
  KDomainConfigsMgr manager;
  manager.linkSource(new KGlobalDomainConfig(&manager), KDomainConfigsMgr::SourceRole::kShared);
  manager.linkSource(new KBuiltInDomainConfig(&manager), KDomainConfigsMgr::SourceRole::kShared);

  const ChainReport report = KDomainConfigsView::explain(manager, "account", "", false);
  struct Row {
    const char* className;
    SourceKind kind;
    const char* detail;
  };
  const Row rows[] = {
      {"KGlobalDomainConfig", SourceKind::kGlobal, "the configured global account URL"},
      {"KBuiltInDomainConfig", SourceKind::kBuiltIn, "the document compiled into the library"},
  };
  ASSERT_EQ(report.sources.size(), sizeof rows / sizeof rows[0]);
  for (size_t i = 0; i < report.sources.size(); ++i) {
    const SourceReport& source = report.sources[i];
    EXPECT_EQ(source.className, rows[i].className) << i;
    EXPECT_EQ(source.kind, rows[i].kind) << i;
    EXPECT_EQ(source.detail, rows[i].detail) << i;
    EXPECT_TRUE(source.filePath.empty()) << i;
    EXPECT_FALSE(source.accountSource) << i;
  }
  EXPECT_EQ(report.answering, 0);
  EXPECT_EQ(report.address.host, "global.example.test");
  EXPECT_EQ(report.address.port, 8443);
}

}  // namespace
}  // namespace kdms
