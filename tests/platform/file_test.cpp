// C runtime streams opened by a wide path, in both modes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/handles/scoped_file.h"
#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/temp_dir.h"

namespace {

using platformtest::windowsForm;

// fread returns 0 at the end and on an error alike, so a failed read gives the text gathered so
// far.
std::string readAll(std::FILE* file) {
  std::string content;
  char chunk[7];  // small, so translation meets chunk edges
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, got);
  return content;
}

// A failed open comes back as a text of its own, so that it cannot be mistaken for an empty file.
std::string readWith(const std::string& path, const WCHAR* mode) {
  const kdms::ScopedFile file(_wfsopen(windowsForm(path).c_str(), mode, _SH_DENYNO));
  if (!file) return "(cannot open)";
  return readAll(file.get());
}

TEST(Wfsopen, TextModeReadsAsTheWindowsRuntimeDoes) {
  struct Case {
    const char* name;
    std::string stored;
    std::string text;
  };
  // Lengths are given where a text has a NUL, which would otherwise cut it short, and "ab\x1A" is
  // split from "cd" because c and d would count as hex digits. In the last row the first 7 stored
  // bytes are 123456 and CR, which leaves the LF to the next chunk.
  const Case cases[] = {
      {"CRLF pairs become LF", "a\r\nb\r\n", "a\nb\n"},
      {"a lone CR stays", "a\rb\r", "a\rb\r"},
      {"CR CR LF keeps the first CR", "a\r\r\nb", "a\r\nb"},
      {"Ctrl-Z ends the text", std::string("ab\x1A" "cd", 5), "ab"},
      {"other bytes pass", std::string("\0\xff\n", 3), std::string("\0\xff\n", 3)},
      {"a CRLF across a chunk edge", "123456\r\n7", "123456\n7"},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("doc.cfg");
    testsupport::writeFile(path, c.stored);
    EXPECT_EQ(readWith(path, WIDE("r")), c.text) << c.name;
    EXPECT_EQ(readWith(path, WIDE("rt")), c.text) << c.name;
    EXPECT_EQ(readWith(path, WIDE("rb")), c.stored) << c.name;
  }
}

TEST(Wfsopen, TakesEitherSeparatorAndFailsForMissingFiles) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("a.txt"), "x");
  EXPECT_EQ(readWith(dir.file("a.txt"), WIDE("rb")), "x");
  const WString slashes = platformtest::wide(dir.file("a.txt"));
  const kdms::ScopedFile file(_wfsopen(slashes.c_str(), WIDE("rb"), _SH_DENYNO));
  ASSERT_TRUE(file);
  EXPECT_EQ(readWith(dir.file("missing.txt"), WIDE("r")), "(cannot open)");
  // glibc's fopen opens a folder for reading and fails only at the read, which readWith would
  // report as empty text; here the open itself has to fail.
  EXPECT_EQ(readWith(dir.path(), WIDE("r")), "(cannot open)");
}

TEST(Wfsopen, AFileOpenForWritingElsewhereCanBeRead) {
  testsupport::TempDir dir;
  const WString path = windowsForm(dir.file("shared.cfg"));
  const kdms::ScopedFile writer(_wfsopen(path.c_str(), WIDE("wb"), _SH_DENYNO));
  ASSERT_TRUE(writer);
  std::fputs("first", writer.get());
  // The writer stays open, so without the flush the text could still sit in its buffer and the
  // reader would find an empty file.
  std::fflush(writer.get());
  EXPECT_EQ(readWith(dir.file("shared.cfg"), WIDE("r")), "first");
}

TEST(CloseHandle, RefusesNullAndTakesTheProcessPseudoHandle) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // INVALID_HANDLE_VALUE is also the current process's pseudo-handle.
  EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
  // What creation functions return on failure is no handle to the owner.
  kdms::ScopedHandle none(INVALID_HANDLE_VALUE);
  // CloseHandle accepts this value, so the owner has to sort it out by itself.
  EXPECT_FALSE(none.isValid());
}

}  // namespace
