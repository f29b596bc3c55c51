// The one translation of errno into Windows errors: a name fails the same
// way in every call that takes it, and a fault of the system call each
// makes (through the layer's table) reaches the caller as the Windows
// error of that errno.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "platform/win32/win32.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/environment_override.h"
#include "tests/support/temp_dir.h"

namespace {

using platformtest::windowsForm;
using win32posix::ScopedSystemCall;

DWORD createFileError(const WString& path) {
  SetLastError(ERROR_SUCCESS);
  kdms::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file ? ERROR_SUCCESS : GetLastError();
}

DWORD attributesError(const WString& path) {
  SetLastError(ERROR_SUCCESS);
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ? ERROR_SUCCESS
                                                                          : GetLastError();
}

DWORD existsError(const WString& path) {
  SetLastError(ERROR_SUCCESS);
  return PathFileExistsW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
}

TEST(SystemErrors, ANameFailsAlikeInEveryCallThatTakesIt) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("doc.cfg"), "{}");
  struct Case {
    const char* what;
    std::string path;
    DWORD error;
  };
  const Case cases[] = {
      {"a missing file", dir.file("missing.cfg"), ERROR_FILE_NOT_FOUND},
      {"a file in a missing folder", dir.file("missing/x.cfg"), ERROR_PATH_NOT_FOUND},
      {"a name below a file", dir.file("doc.cfg/x.cfg"), ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    const WString path = windowsForm(c.path);
    EXPECT_EQ(createFileError(path), c.error) << "CreateFileW: " << c.what;
    EXPECT_EQ(attributesError(path), c.error) << "GetFileAttributesExW: " << c.what;
    EXPECT_EQ(existsError(path), c.error) << "PathFileExistsW: " << c.what;
  }
}

// The errno the replaced call gives, and how often it was called.
std::atomic<int> injected{0};
std::atomic<int> calls{0};

int statFailing(const char* /*path*/, struct stat* /*facts*/) {
  ++calls;
  errno = injected;
  return -1;
}

int mkdirFailing(const char* /*path*/, mode_t /*mode*/) {
  ++calls;
  errno = injected;
  return -1;
}

TEST(SystemErrors, AFaultOfTheCallReachesTheCallerAsItsWindowsError) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("doc.cfg"), "{}");
  const WString file = windowsForm(dir.file("doc.cfg"));
  struct StatCase {
    int error;
    DWORD expected;
  };
  const StatCase statCases[] = {
      {EACCES, ERROR_ACCESS_DENIED},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {ELOOP, ERROR_PATH_NOT_FOUND},
  };
  for (const StatCase& c : statCases) {
    injected = c.error;
    calls = 0;
    ScopedSystemCall fault("stat", statFailing);
    ASSERT_TRUE(fault.ok());
    EXPECT_EQ(attributesError(file), c.expected) << "GetFileAttributesExW, errno " << c.error;
    EXPECT_EQ(existsError(file), c.expected) << "PathFileExistsW, errno " << c.error;
    EXPECT_GT(calls.load(), 0) << "the file's status was not asked through the table";
  }

  // The object folder is made at the first named object: a full disk is
  // ERROR_DISK_FULL whichever way the system says it.
  testsupport::EnvironmentOverride folder("DOMAINSVC_OBJECT_DIR", dir.file("objects"));
  const StatCase mkdirCases[] = {
      {ENOSPC, ERROR_DISK_FULL},
      {EDQUOT, ERROR_DISK_FULL},
      {EFBIG, ERROR_DISK_FULL},
      {EACCES, ERROR_ACCESS_DENIED},
      {ENOENT, ERROR_PATH_NOT_FOUND},
  };
  for (const StatCase& c : mkdirCases) {
    injected = c.error;
    calls = 0;
    ScopedSystemCall fault("mkdir", mkdirFailing);
    ASSERT_TRUE(fault.ok());
    SetLastError(ERROR_SUCCESS);
    const std::string name = "Local\\system-errors-" + std::to_string(c.error);
    kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
    EXPECT_FALSE(event) << "errno " << c.error;
    EXPECT_EQ(GetLastError(), c.expected) << "CreateEventA, errno " << c.error;
    EXPECT_GT(calls.load(), 0) << "the object folder was not made through the table";
  }
}

}  // namespace
