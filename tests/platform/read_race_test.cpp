// A file that changes while it is read, at exactly that moment: the hook
// changes the file right around the library's real read, as a writer
// racing the reader would.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/domain_config_base.h"
#include "platform/files/whole_file.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/platform/read_hook.h"
#include "tests/support/temp_dir.h"

namespace {

using platformtest::ScopedReadHook;

void append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
  ASSERT_TRUE(out.flush()) << "could not append to " << path;
}

// How a writer replaces a file that a reader holds open. POSIX lets it move
// a new file over the old one; Windows refuses that while the reader's
// handle does not share deletion, so there the writer rewrites it in place.
void replaceWhileOpen(const std::string& path, const std::string& next) {
#ifdef _WIN32
  testsupport::writeFile(path, testsupport::readFile(next));
#else
  ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
#endif
}

class ReadRace : public testing::Test {
 protected:
  testsupport::TempDir dir_;
};

// A file that grows past the limit between the size check and the read is
// refused all the same, not handed on with more than the limit.
TEST_F(ReadRace, AFileGrowingPastTheLimitWhileReadIsRefused) {
  const std::string path = dir_.file("growing.bin");
  testsupport::writeFile(path, std::string(90, 'x'));
  std::string bytes = "left over";
  {
    ScopedReadHook hook(path, [path] { append(path, std::string(50, 'y')); }, nullptr);
    ASSERT_TRUE(hook.ok());
    EXPECT_FALSE(kdms::readWholeFile(platformtest::windowsForm(path), 100, bytes));
    EXPECT_TRUE(hook.ranBeforeFirstRead()) << "the file was never read";
  }
  EXPECT_EQ(bytes, "");
  // Within the limit the grown file is read whole.
  testsupport::writeFile(path, std::string(90, 'x'));
  ScopedReadHook hook(path, [path] { append(path, std::string(10, 'y')); }, nullptr);
  ASSERT_TRUE(hook.ok());
  EXPECT_TRUE(kdms::readWholeFile(platformtest::windowsForm(path), 100, bytes));
  EXPECT_TRUE(hook.ranBeforeFirstRead()) << "the file was never read";
  EXPECT_EQ(bytes, std::string(90, 'x') + std::string(10, 'y'));
}

// A source reading its file as the library's plain-file sources do.
class PlainFileSource : public kdms::KDomainConfigBase {
 public:
  PlainFileSource() : KDomainConfigBase(nullptr) {}
  bool init() override { return true; }
  std::string className() const override { return "PlainFileSource"; }
  void load(const std::string& path) { loadConfigFile(path, false); }
};

std::string hostOf(const kdms::KDomainConfigBase& source) {
  auto found = source.configData().find("docs");
  if (found == source.configData().end() || found->second.servings.empty()) return "";
  return found->second.servings.begin()->second.host;
}

std::string documentServing(const std::string& host) {
  return R"({"services": [{"name": "docs", "host": ")" + host + R"("}]})";
}

// A writer replaces the file just after the source has read it, before
// the source could take the file's stamp: the stamp is the one of the
// file the source read, so the next check sees the change and reads it.
TEST_F(ReadRace, AChangeLandingBetweenTheReadAndTheStampIsReadAtTheNextCheck) {
  const std::string path = dir_.file("docs.json");
  const std::string next = dir_.file("docs.json.next");
  testsupport::writeFile(path, documentServing("first.test"));
  testsupport::writeFile(next, documentServing("second.test"));
  PlainFileSource source;
  {
    ScopedReadHook hook(path, nullptr, [path, next] { replaceWhileOpen(path, next); });
    ASSERT_TRUE(hook.ok());
    source.load(path);
    ASSERT_TRUE(hook.ranAtTheEnd()) << "the file was never read to its end";
  }
  EXPECT_EQ(hostOf(source), "first.test");
  EXPECT_TRUE(source.reloadIfMoved());
  EXPECT_EQ(hostOf(source), "second.test");
  EXPECT_FALSE(source.reloadIfMoved());
}

}  // namespace
