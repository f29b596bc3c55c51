// A file's entry as GetFileAttributesExW gives it: its write time in
// 100 ns ticks since 1601, to the tick, and its size. The cache sources'
// stamp is made of them, so a change within a microsecond must show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/win32/win32.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include "platform/handles/scoped_handle.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

using platformtest::windowsForm;

constexpr uint64_t kUnixEpochIn1601Ticks = 116444736000000000ull;

uint64_t ticksOf(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Sets the file's write time (and its access time) to `ticks` since 1601
// through the system itself, not the layer under test.
bool setWriteTicks(const std::string& path, uint64_t ticks) {
#ifdef _WIN32
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  kdms::ScopedHandle file(CreateFileW(windowsForm(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.isValid() && SetFileTime(file.get(), nullptr, &time, &time);
#else
  const uint64_t sinceUnix = ticks - kUnixEpochIn1601Ticks;
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(sinceUnix / 10000000u);
  times[0].tv_nsec = static_cast<long>(sinceUnix % 10000000u) * 100;
  times[1] = times[0];
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

TEST(GetFileAttributesExW, GivesTheWriteTimeToTheTickAndTheSize) {
  struct Case {
    const char* row;
    uint64_t sinceUnix;  // 100 ns ticks
  };
  const Case cases[] = {
      {"a whole second", 17000000000000000ull},
      {"a tenth of a second in", 17000000001000000ull},
      {"within a microsecond of the next", 17000000001234567ull},
      {"one tick past a whole second", 17000000010000001ull},
  };
  testsupport::TempDir dir;
  const std::string path = dir.file("stamped.cfg");
  testsupport::writeFile(path, std::string(12345, 'x'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const uint64_t ticks = kUnixEpochIn1601Ticks + c.sinceUnix;
    ASSERT_TRUE(setWriteTicks(path, ticks));
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(windowsForm(path).c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(ticksOf(data.ftLastWriteTime), ticks);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.nFileSizeLow, 12345u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  }
}

TEST(GetFileAttributesExW, TellsAFolderAndRefusesAnotherLevel) {
  testsupport::TempDir dir;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  ASSERT_TRUE(GetFileAttributesExW(windowsForm(dir.path()).c_str(), GetFileExInfoStandard, &data));
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetFileAttributesExW(windowsForm(dir.path()).c_str(), GetFileExMaxInfoLevel, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
