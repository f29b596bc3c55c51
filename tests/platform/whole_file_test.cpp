// The one whole-file reader: the bytes as they are, up to the caller's
// limit, and only from a regular file.
#include <gtest/gtest.h>

#include <string>

#include "platform/files/whole_file.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(WholeFile, ReadsTheBytesAsTheyAreUpToTheLimit) {
  testsupport::TempDir dir;
  // Seven bytes in all. The NUL is appended as a counted string because a plain literal would end
  // there, and the final "c" reveals a reader that stops at the end-of-file byte or the NUL.
  const std::string raw = std::string("a\r\nb\x1a", 5) + std::string(1, '\0') + "c";
  testsupport::writeFile(dir.file("raw.bin"), raw);
  testsupport::writeFile(dir.file("empty.bin"), "");
  testsupport::writeFile(dir.file("ten.bin"), std::string(10, 'x'));
  struct Row {
    const char* what;
    std::string path;
    size_t limit;
    bool reads;
    std::string bytes;
  };
  // The ten-byte file pins the limit as inclusive: 10 reads it whole, 9 fails and yields no
  // partial bytes.
  const Row rows[] = {
      {"line ends, end-of-file byte and NUL kept", dir.file("raw.bin"), 100, true, raw},
      {"an empty file", dir.file("empty.bin"), 100, true, ""},
      {"exactly the limit", dir.file("ten.bin"), 10, true, std::string(10, 'x')},
      {"one byte over the limit", dir.file("ten.bin"), 9, false, ""},
      {"a missing file", dir.file("missing.bin"), 100, false, ""},
      {"a folder", dir.path(), 100, false, ""},
      {"an empty path", "", 100, false, ""},
  };
  for (const Row& row : rows) {
    // Starts non-empty so that a failed or empty read must clear the caller's old text.
    std::string bytes = "left over";
    EXPECT_EQ(kdms::readWholeFile(platformtest::windowsForm(row.path), row.limit, bytes),
              row.reads)
        << row.what;
    EXPECT_EQ(bytes, row.bytes) << row.what;
    // Opening takes no limit, so this compares paths instead of using row.reads: ten.bin opens
    // even in the row where a limit of 9 makes reading fail.
    EXPECT_EQ(kdms::openRegularFile(platformtest::windowsForm(row.path)).isValid(),
              row.path == dir.file("raw.bin") || row.path == dir.file("empty.bin") ||
                  row.path == dir.file("ten.bin"))
        << row.what;
  }
}

}  // namespace
