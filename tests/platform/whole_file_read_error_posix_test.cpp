// A file whose read fails part way (the device's EIO, through the POSIX
// layer's table of system calls) is refused whole: what was read before
// the error is not handed on as the file, even where it reads as a whole
// document.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "core/config_file_reader.h"
#include "platform/files/whole_file.h"
#include "platform/text/text_convert.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "tests/support/temp_dir.h"

namespace {

std::atomic<ino_t> failingFile{0};
std::atomic<int> reads{0};

ssize_t realRead(int fd, void* out, size_t size) {
  return win32posix::originalSystemCall("read", &realRead)(fd, out, size);
}

// The file's first read gives 64 bytes at most; every later one fails.
ssize_t readFailingAfterTheFirst(int fd, void* out, size_t size) {
  struct stat facts {};
  if (failingFile == 0 || fstat(fd, &facts) != 0 || facts.st_ino != failingFile)
    return realRead(fd, out, size);
  if (reads++ == 0) return realRead(fd, out, size < 64 ? size : 64);
  errno = EIO;
  return -1;
}

TEST(WholeFileReadError, AFileWhoseReadFailsPartWayIsRefusedWhole) {
  testsupport::TempDir dir;
  const std::string path = dir.file("domain.cfg");
  // A whole document in the first 64 bytes, blanks after it.
  const std::string document = R"({"services": [{"name": "a", "host": "a.test"}]})";
  ASSERT_LT(document.size(), 64u);
  testsupport::writeFile(path, document + std::string(40000, ' '));
  struct stat facts {};
  ASSERT_EQ(stat(path.c_str(), &facts), 0);

  struct Row {
    const char* what;
    bool (*read)(const std::string& path, std::string& bytes);
  };
  const Row rows[] = {
      {"readWholeFile",
       [](const std::string& p, std::string& bytes) {
         return kdms::readWholeFile(kdms::utf8ToWide(p), kdms::kConfigFileLimit, bytes);
       }},
      {"readConfigFile", [](const std::string& p, std::string& bytes) {
         return kdms::readConfigFile(p, bytes);
       }},
  };
  for (const Row& row : rows) {
    reads = 0;
    std::string bytes = "left over";
    bool read;
    {
      win32posix::ScopedSystemCall fault("read", readFailingAfterTheFirst);
      ASSERT_TRUE(fault.ok());
      failingFile = facts.st_ino;
      read = row.read(path, bytes);
      failingFile = 0;
    }
    EXPECT_GE(reads.load(), 2) << row.what << ": the failing read was never reached";
    EXPECT_FALSE(read) << row.what << ": a failed read reported as the file";
    EXPECT_TRUE(bytes.empty()) << row.what << ": " << bytes.size() << " bytes handed on";
  }
  // Without the fault the same file reads whole.
  std::string bytes;
  EXPECT_TRUE(kdms::readConfigFile(path, bytes));
  EXPECT_EQ(bytes.size(), document.size() + 40000);
}

}  // namespace
