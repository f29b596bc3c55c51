// Files read through handles: the bytes as stored, the kind of file and
// its size, and the errors of what does not open.
#include <gtest/gtest.h>

#include <string>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/temp_dir.h"

namespace {

using kdms::ScopedHandle;
using platformtest::windowsForm;

HANDLE openForReading(const WString& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(CreateFileW, ReadsTheBytesAsStoredWithTheirKindAndSize) {
  testsupport::TempDir dir;
  const std::string stored("a\r\nb\x1A\0c", 7);
  testsupport::writeFile(dir.file("doc.cfg"), stored);
  ScopedHandle file(openForReading(windowsForm(dir.file("doc.cfg"))));
  ASSERT_TRUE(file);
  EXPECT_EQ(GetFileType(file.get()), static_cast<DWORD>(FILE_TYPE_DISK));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(file.get(), &size));
  EXPECT_EQ(size.QuadPart, 7);
  std::string content;
  char chunk[3];  // several reads
  DWORD read = 0;
  while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
    content.append(chunk, read);
  EXPECT_EQ(read, 0u) << "the end reads as 0 bytes";
  EXPECT_EQ(content, stored);
}

TEST(CreateFileW, FailsWithTheErrorOfWhatIsNotThere) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    WString path;
    DWORD error;
  };
  const Case cases[] = {
      {"a missing file", windowsForm(dir.file("missing.cfg")), ERROR_FILE_NOT_FOUND},
      {"a file in a missing folder", windowsForm(dir.file("missing/x.cfg")), ERROR_PATH_NOT_FOUND},
      {"a folder", windowsForm(dir.path()), ERROR_ACCESS_DENIED},
      {"an empty name", WString(), ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(openForReading(c.path), INVALID_HANDLE_VALUE) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

// The null device reads as empty; what the reader of documents must see is
// that it is no disk file.
TEST(GetFileType, TellsADeviceAndAHandleOfAnotherKind) {
#if defined(_WIN32)
  const WString device = WIDE("NUL");
#else
  const WString device = windowsForm("/dev/null");
#endif
  ScopedHandle null(openForReading(device));
  ASSERT_TRUE(null);
  EXPECT_EQ(GetFileType(null.get()), static_cast<DWORD>(FILE_TYPE_CHAR));
  ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  EXPECT_EQ(GetFileType(event.get()), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
}

}  // namespace
