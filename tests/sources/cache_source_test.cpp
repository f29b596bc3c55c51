// The cache-backed base: the cache file's name, and loading it when the
// request parameters change.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "integrity/md5_hex.h"
#include "platform/paths/user_folders.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "sources/online_domain_config_base.h"
#include "tests/support/test_cache_source.h"
#include "tests/support/crypto_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kdms {
namespace {

using testsupport::TestCacheSource;

std::string freshEventName(const char* label) {
  return testsupport::freshEventName("sources", label);
}

// The host is pasted in unescaped, so it must not contain quotes or backslashes. The address has
// no scheme, port or path.
std::string documentServing(const std::string& host) {
  return R"({"services": [{"name": "docs", "servings": [{"zoneGroup": "DEFAULT", "addresses": )"
         R"({"ROOT": {"host": ")" +
         host + R"("}}}]}]})";
}

// Writes the cache file of `params` encrypted with the development key.
void writeCache(const std::vector<std::string>& params, const std::string& host) {
  // A failed ASSERT leaves only this helper, and the calling test goes on. An existing file for
  // the same parameters is replaced, and no digest is stored for the new content.
  const std::string path = testsupport::systemPath(cacheFilePathFor(params));
  ASSERT_FALSE(path.empty());
  // Either kind of slash may separate the folder, so the cut is made at the last of both.
  const std::string folder = path.substr(0, path.find_last_of("\\/"));
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  testsupport::writeFile(path, testsupport::urlSafe(testsupport::encryptDocument(
                                   documentServing(host), testsupport::developmentCipherKeyHex())));
}

// Gives an empty string when the source has no "docs" service, so a cleared source can be compared
// without a lookup failure.
std::string hostOf(const KDomainConfigBase& source) {
  auto found = source.configData().find("docs");
  return found == source.configData().end() ? "" : found->second.servings.at("DEFAULT").host;
}

TEST(ListenerMutexName, IsThePrefixAndThisProcesssId) {
  // The process id, in decimal, keeps the names of two running processes apart.
  EXPECT_EQ(listenerMutexName(),
            "__#_BRQLITE_DOMAIN_CONFIG_MUTEX_KEY_#__" + std::to_string(GetCurrentProcessId()));
}

TEST(CacheFilePath, IsTheMd5OfTheConcatenatedParametersBelowTheSuitesFolder) {
  const std::string folder = wideToUtf8(appDataFolder());
  ASSERT_FALSE(folder.empty());
  const std::string abc = cacheFilePathFor(std::vector<std::string>{"abc"});
  EXPECT_EQ(abc, folder + "\\Veltrano\\dazidu6\\domain\\domain_900150983cd24fb0d6963f7d28e17f72.cfg");
  // The parameters are joined with no separator before hashing, so "a" and "bc" name the same file
  // as "abc", and empty entries make no difference.
  EXPECT_EQ(cacheFilePathFor(std::vector<std::string>{"a", "bc"}), abc);
  EXPECT_EQ(cacheFilePathFor(std::vector<std::string>{"", "abc", ""}), abc);
  // Hashed in UTF-8.
  EXPECT_NE(cacheFilePathFor(std::vector<std::string>{"\xc3\xa9"}).find(md5Hex("\xc3\xa9")),
            std::string::npos);
  // With nothing to hash there is no path at all, not the path for the MD5 of an empty string.
  EXPECT_EQ(cacheFilePathFor(std::vector<std::string>{}), "");
  EXPECT_EQ(cacheFilePathFor(std::vector<std::string>{"", ""}), "");
  // The value name is a fixed prefix and the last component of the path. An empty path leaves the
  // prefix alone.
  EXPECT_EQ(cacheDigestValueName(abc), "CfgSign/domain_900150983cd24fb0d6963f7d28e17f72.cfg");
  EXPECT_EQ(cacheDigestValueName(""), "CfgSign/");
}

TEST(RequestParams, ANewListLoadsItsFileTheSameListReadsNothing) {
  TestCacheSource source(nullptr, "");
  // A fresh name keeps the test off any cache file already in the user's folder, which is where
  // writeCache puts this one.
  const std::vector<std::string> params = {freshEventName("params"), "&p"};
  writeCache(params, "first.test");
  source.setRequestParams(params);
  EXPECT_EQ(hostOf(source), "first.test");
  EXPECT_EQ(source.filePath(), source.cachePath());
  EXPECT_TRUE(source.encrypted());

  // The file now differs from the loaded document, so the unchanged host below proves that it was
  // not read again.
  writeCache(params, "second.test");
  source.setRequestParams(params);
  EXPECT_EQ(hostOf(source), "first.test") << "the same list reads the file only once";

  // A list whose file is missing keeps the document, and names the file.
  const std::vector<std::string> missing = {freshEventName("missing")};
  source.setRequestParams(missing);
  EXPECT_EQ(hostOf(source), "first.test");
  EXPECT_EQ(source.filePath(), cacheFilePathFor(missing));

  // An empty list, unlike a missing file, drops the document along with both paths.
  source.setRequestParams({});
  EXPECT_TRUE(source.configData().empty());
  EXPECT_TRUE(source.filePath().empty());
  EXPECT_TRUE(source.cachePath().empty());

  // The other lists set in between make this one count as new again, so the file is read and the
  // second document appears at last.
  source.setRequestParams(params);
  EXPECT_EQ(hostOf(source), "second.test");
  // Clearing forgets the request parameters too, not just the document and its path.
  source.clearConfig();
  EXPECT_TRUE(source.configData().empty());
  EXPECT_TRUE(source.requestParams().empty());
  EXPECT_TRUE(source.filePath().empty());
  // The file lies in the user's own data folder, so it has to be removed by hand.
  std::remove(testsupport::systemPath(cacheFilePathFor(params)).c_str());
}

}  // namespace
}  // namespace kdms
