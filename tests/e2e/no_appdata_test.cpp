// A host of the library whose user has no application-data folder: the
// cache-backed sources have no file to read (none is made up at the root
// of a drive), lookups answer from the sources after them, and explain
// tells why. Each source asks for the folder again, with all its tries.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/cache_host.h"

namespace e2e {
namespace {

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(NoAppDataFolder, CacheSourcesHaveNoFileAndExplainSaysSo) {
  CacheHost host;
  ASSERT_EQ(host.domainctl({"account", "sign-in", "1001", "--coa", "77"}).exitCode, 0);
  // The folder goes (the host puts the old value back at its end).
  ASSERT_EQ(host.domainctl({"reg", "delete", "HKCU", kShellFolders, "AppData"}).exitCode, 0);

  const testsupport::ProcessResult explained = host.domainctl({"explain", "account"});
  EXPECT_EQ(explained.exitCode, 0) << explained.err;
  const std::string noFile = "\n     file: none, no cache file path (no application-data folder)\n";
  for (const char* source : {"1. account-custom (per account; skipped by --local)",
                             "2. account-region (per account; skipped by --local)",
                             "3. online"})
    EXPECT_TRUE(contains(explained.out, source + noFile)) << source << "\n" << explained.out;
  EXPECT_TRUE(contains(explained.out, "4. built-in: answers https://account.dazidu.cn\n"))
      << explained.out;
}

}  // namespace
}  // namespace e2e
