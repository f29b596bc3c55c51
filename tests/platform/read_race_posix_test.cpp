// A file that changes while it is read, at exactly that moment: the POSIX
// layer's read is replaced by one that changes the file right around the
// real read, as a writer racing the reader would.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "core/domain_config_base.h"
#include "platform/files/whole_file.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/temp_dir.h"

namespace {

// The file whose reads are watched, by inode, and what happens to it.
std::atomic<ino_t> g_target{0};
// Runs once, at the target's first read, before the real read.
std::function<void()> g_beforeFirstRead;
// Runs once, when a read of the target comes to its end.
std::function<void()> g_atTheEnd;

bool isTarget(int fd) {
  struct stat facts {};
  return g_target != 0 && fstat(fd, &facts) == 0 && facts.st_ino == g_target;
}

ssize_t realRead(int fd, void* out, size_t size) {
  return win32posix::originalSystemCall("read", &realRead)(fd, out, size);
}

ssize_t readWhileChanged(int fd, void* out, size_t size) {
  if (!isTarget(fd)) return realRead(fd, out, size);
  if (g_beforeFirstRead) {
    std::function<void()> change;
    change.swap(g_beforeFirstRead);
    change();
  }
  const ssize_t got = realRead(fd, out, size);
  if (got == 0 && g_atTheEnd) {
    std::function<void()> change;
    change.swap(g_atTheEnd);
    change();
  }
  return got;
}

ino_t inodeOf(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

class ReadRace : public testing::Test {
 protected:
  void TearDown() override {
    g_target = 0;
    g_beforeFirstRead = nullptr;
    g_atTheEnd = nullptr;
  }
  testsupport::TempDir dir_;
};

// A file that grows past the limit between the size check and the read is
// refused all the same, not handed on with more than the limit.
TEST_F(ReadRace, AFileGrowingPastTheLimitWhileReadIsRefused) {
  const std::string path = dir_.file("growing.bin");
  testsupport::writeFile(path, std::string(90, 'x'));
  g_target = inodeOf(path);
  g_beforeFirstRead = [path] {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string more(50, 'y');
    EXPECT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    close(fd);
  };
  win32posix::ScopedSystemCall read("read", &readWhileChanged);
  ASSERT_TRUE(read.ok());
  std::string bytes = "left over";
  EXPECT_FALSE(kdms::readWholeFile(platformtest::windowsForm(path), 100, bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(g_beforeFirstRead) << "the file was never read";
  // Within the limit the grown file is read whole.
  testsupport::writeFile(path, std::string(90, 'x'));
  g_target = inodeOf(path);
  g_beforeFirstRead = [path] {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "yyyyyyyyyy", 10), 10);
    close(fd);
  };
  EXPECT_TRUE(kdms::readWholeFile(platformtest::windowsForm(path), 100, bytes));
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
  g_target = inodeOf(path);
  g_atTheEnd = [path, next] { ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0); };
  win32posix::ScopedSystemCall read("read", &readWhileChanged);
  ASSERT_TRUE(read.ok());
  PlainFileSource source;
  source.load(path);
  ASSERT_FALSE(g_atTheEnd) << "the file was never read to its end";
  EXPECT_EQ(hostOf(source), "first.test");
  EXPECT_TRUE(source.reloadIfMoved());
  EXPECT_EQ(hostOf(source), "second.test");
  EXPECT_FALSE(source.reloadIfMoved());
}

}  // namespace
