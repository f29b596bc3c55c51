// The POSIX layer's CreateFileW only reads existing files, and never waits
// on a FIFO, neither to open it nor to read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

using kdms::ScopedHandle;
using platformtest::windowsForm;

TEST(CreateFileW, RefusesEveryAccessButReadingAndEveryDispositionButOpenExisting) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("kept.cfg"), "kept");
  struct Case {
    const char* what;
    std::string file;
    DWORD access;
    DWORD disposition;
  };
  // kept.cfg exists when these calls are made, so the refusals of writing and truncating cannot be
  // put down to a missing file.
  const Case cases[] = {
      {"writing", "kept.cfg", 0x40000000u /* GENERIC_WRITE */, OPEN_EXISTING},
      {"reading and writing", "kept.cfg", GENERIC_READ | 0x40000000u, OPEN_EXISTING},
      {"creating always", "made.cfg", GENERIC_READ, 2u /* CREATE_ALWAYS */},
      {"creating new", "made.cfg", GENERIC_READ, 1u /* CREATE_NEW */},
      {"opening always", "made.cfg", GENERIC_READ, 4u /* OPEN_ALWAYS */},
      {"truncating", "kept.cfg", GENERIC_READ, 5u /* TRUNCATE_EXISTING */},
  };
  for (const Case& c : cases) {
    // Cleared for each case, or the error left by the case before would satisfy the check below.
    SetLastError(ERROR_SUCCESS);
    const WString path = windowsForm(dir.file(c.file));
    EXPECT_EQ(CreateFileW(path.c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE)
        << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
  }
  // A refusal must come before anything touches the disk: a call that created or emptied the file
  // and then failed would be caught here.
  EXPECT_FALSE(std::filesystem::exists(dir.file("made.cfg")));
  EXPECT_EQ(testsupport::readFile(dir.file("kept.cfg")), "kept");
}

TEST(CreateFileW, OpensAndReadsAFifoWithoutWaiting) {
  struct Case {
    const char* what;
    bool heldByAWriter;
    BOOL reads;
    DWORD error;
  };
  // With no writer a FIFO is at its end, so the read succeeds with 0 bytes; with a silent writer
  // more may still come, so it fails instead. A reader can thus tell the end from data not yet
  // there, though both give 0 bytes.
  const Case cases[] = {
      {"nobody writes: the end at once", false, TRUE, ERROR_SUCCESS},
      {"a writer holds it and writes nothing: no data", true, FALSE, ERROR_NO_DATA},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    testsupport::Fifo fifo(dir.file("fifo"), c.heldByAWriter);
    ASSERT_TRUE(fifo.made()) << c.what;
    const WString path = windowsForm(dir.file("fifo"));
    ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << c.what;
    EXPECT_EQ(GetFileType(file.get()), static_cast<DWORD>(FILE_TYPE_PIPE)) << c.what;
    char buffer[16];
    // Starts at a value no case expects, so the 0 checked below must have been stored by ReadFile,
    // even where it fails.
    DWORD read = 99;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr), c.reads) << c.what;
    EXPECT_EQ(read, 0u) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

}  // namespace
