// What the writers' repair leaves alone beside a cache file: the file of a
// writer that still runs, and files that only look like a writer's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "integrity/md5_hex.h"
#include "platform/win32/win32.h"
#include "tests/e2e/cache_host.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

TEST(Repair, KeepsTheFileOfAWriterThatRunsAndFilesOfNoWriter) {
  CacheHost host;
  const std::string cache =
      host.publish("online", host.document("kept.json", {{"account", "kept.test"}}));
  ASSERT_FALSE(cache.empty());
  const std::string shown = systemPath(cache);
  const std::vector<std::string> kept = {
      shown + ".publish-" + std::to_string(GetCurrentProcessId()),  // this test runs
      shown + ".publish-abc",
      shown + ".publish-",
      shown + ".publish-12345678901",  // more digits than any process id
  };
  for (const std::string& file : kept) testsupport::writeFile(file, "another writer's");
  const testsupport::ProcessResult repaired = host.domainctl({"repair", "online"});
  EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
  EXPECT_EQ(repaired.out, shown + ": the file and its digest agree\n");
  for (const std::string& file : kept)
    EXPECT_EQ(testsupport::readFile(file), "another writer's") << file;
  EXPECT_EQ(host.domainctl({"url", "account"}).out, "https://kept.test\n");
}

// Each account source names its cache file by its own record of the user:
// with the two records apart, each publish writes the file its source reads.
TEST(AccountRecords, EachSourcePublishesByItsOwnRecordOfTheUser) {
  CacheHost host;
  ASSERT_EQ(host.domainctl({"account", "sign-in", "1001", "--coa", "7"}).exitCode, 0);
  host.setManagerValue("1001\\userRegionDomainParamsInfo",
                       R"({"user_id": "1001", "coa_id": "8"})");
  const auto fileOf = [&](const std::string& url) {
    return host.domainFolder() + "\\domain_" + kdms::md5Hex(url) + ".cfg";
  };
  EXPECT_EQ(host.publish("account-custom", host.document("custom.json", {{"account", "custom.test"}})),
            fileOf("https://cfg.example.test/custom?coaid=7"));
  EXPECT_EQ(host.publish("account-region", host.document("region.json", {{"region", "region.test"}})),
            fileOf("https://cfg.example.test/region?coaid=8"));
  EXPECT_EQ(host.domainctl({"url", "region"}).out, "https://region.test\n");
  EXPECT_EQ(host.domainctl({"url", "account"}).out, "https://custom.test\n");
}

// -o replaces the file it names; a file that cannot be made, for -o or for
// a key, is one clear failure that names it and what to check.
TEST(CommandFiles, OutputReplacesItsFileAndAMissingFolderIsAClearFailure) {
  CacheHost host;
  const std::string document = host.document("doc.json", {{"account", "doc.test"}});
  const std::string output = host.folderFile("doc.enc");
  testsupport::writeFile(output, std::string(4096, 'x'));
  const testsupport::ProcessResult written = host.domainctl({"encrypt", document, "-o", output});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(testsupport::readFile(output), host.encrypt(document));

  const std::string missing = host.folderFile("none") + "/x.enc";
  const std::string missingKey = host.folderFile("none") + "/x.key";
  const struct {
    const char* row;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"-o in a missing folder", {"encrypt", document, "-o", missing},
       "domainctl: cannot write '" + missing +
           "'; check that its folder exists and that you may write in it\n"},
      {"a key in a missing folder", {"keygen", "--cipher", missingKey},
       "domainctl: cannot write '" + missingKey +
           "'; check that its folder exists and that you may write in it\n"},
  };
  for (const auto& c : cases) {
    const testsupport::ProcessResult result = host.domainctl(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.row;
    EXPECT_EQ(result.err, c.says) << c.row;
    EXPECT_EQ(result.out, "") << c.row;
  }
}

// Standard input is read as the library reads a file (text mode): a CR LF
// is one LF, a lone CR stays, and a Ctrl-Z ends the text.
TEST(CommandFiles, StandardInputIsReadAsTheLibraryReadsAFile) {
#ifdef _WIN32
  GTEST_SKIP() << "standard input is fed through a POSIX shell's redirect here";
#else
  CacheHost host;
  const std::string file = host.folderFile("text.cfg");
  testsupport::writeFile(file, "a\rb\r\nc\x1atail");
  const std::string expected = kdms::md5Hex("a\rb\nc") + "\n";
  const testsupport::ProcessResult named = host.domainctl({"digest", file});
  EXPECT_EQ(named.out, expected) << named.err;
  const testsupport::ProcessResult piped = testsupport::runProcess(
      {"/bin/sh", "-c", "exec \"$0\" digest < \"$1\"", host.folderFile("domainctl"), file});
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, expected);
#endif
}

}  // namespace
}  // namespace e2e
