// Loading the real configuration center library and naming modules.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/config_center/config_center_abi.h"
#include "platform/handles/scoped_module.h"
#include "platform/win32/win32.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/host.h"
#include "tests/support/temp_dir.h"

namespace {

using platformtest::programFolder;
using platformtest::windowsForm;

// Loads the real optionhub.dll and checks how modules are opened, searched for exports, found by
// address and named, and how paths are tested for existence. Expected names start as POSIX paths,
// go through windowsForm and are compared with what moduleFileName reads back, so both sides carry
// backslashes. A test that loads the library releases it again with FreeLibrary. Where an error
// code is checked, the last error is set to a known value first, so that the code read afterwards
// comes from the call under test.
WString moduleFileName(HMODULE module) {
  WCHAR buffer[4096];
  const DWORD length = GetModuleFileNameW(module, buffer, 4096);
  // A length of 4096 means the name filled the buffer and was cut, so it counts as a failure just
  // like 0; the longest name accepted has 4095 units.
  return length > 0 && length < 4096 ? WString(buffer, length) : WString();
}

template <typename Export>
Export exportOf(HMODULE module, const char* name) {
  return reinterpret_cast<Export>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST(LoadLibraryW, LoadsTheConfigCenterByEitherSeparator) {
  const WString backslashes = windowsForm(programFolder() + "/optionhub.dll");
  const WString slashes = platformtest::wide(programFolder() + "/optionhub.dll");
  kdms::ScopedModule first(LoadLibraryW(backslashes.c_str()));
  ASSERT_TRUE(first);
  kdms::ScopedModule second(LoadLibraryW(slashes.c_str()));
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(moduleFileName(first.get()), backslashes);
  // Each load counts: both frees succeed.
  EXPECT_TRUE(FreeLibrary(second.release()));
  EXPECT_TRUE(FreeLibrary(first.release()));
}

TEST(LoadLibraryW, FailsForMissingOrForeignFiles) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("brq.dll"), "");  // a marker, not a library
  const struct {
    std::string path;
    DWORD error;
  } cases[] = {
      {dir.file("missing.dll"), ERROR_MOD_NOT_FOUND},
      {dir.file("brq.dll"), ERROR_BAD_EXE_FORMAT},
      {dir.path(), ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(kdms::ScopedModule(LoadLibraryW(windowsForm(c.path).c_str()))) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_FALSE(kdms::ScopedModule(LoadLibraryW(WIDE(""))));
  EXPECT_FALSE(kdms::ScopedModule(LoadLibraryW(nullptr)));
}

TEST(GetProcAddress, FindsTheSixExportsAndNothingElse) {
  const kdms::ScopedModule module(LoadLibraryW(windowsForm(programFolder() + "/optionhub.dll").c_str()));
  ASSERT_TRUE(module);
  const HMODULE hub = module.get();
  for (const char* name :
       {"configSupport", "support", "configValue", "value", "configBoolValue", "boolValue"})
    EXPECT_NE(GetProcAddress(hub, name), nullptr) << name;
  // The win32 layer is linked in, but stays hidden.
  for (const char* name : {"GetLastError", "MultiByteToWideChar", "configsupport", ""}) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddress(hub, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
  }
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetProcAddress(nullptr, "support"), nullptr);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

TEST(GetModuleHandleExW, FindsTheModuleHoldingAnAddress) {
  const WString path = windowsForm(programFolder() + "/optionhub.dll");
  const kdms::ScopedModule module(LoadLibraryW(path.c_str()));
  ASSERT_TRUE(module);
  const HMODULE hub = module.get();
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;

  HMODULE found = nullptr;
  auto inHub = reinterpret_cast<LPCWSTR>(GetProcAddress(hub, "value"));
  ASSERT_TRUE(GetModuleHandleExW(flags, inHub, &found));
  EXPECT_EQ(found, hub);
  EXPECT_EQ(moduleFileName(found), path);

  HMODULE self = nullptr;
  auto inProgram = reinterpret_cast<LPCWSTR>(&moduleFileName);
  ASSERT_TRUE(GetModuleHandleExW(flags, inProgram, &self));
  EXPECT_EQ(moduleFileName(self), moduleFileName(nullptr));

  auto onHeap = std::make_unique<int>(0);
  found = hub;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(onHeap.get()), &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  EXPECT_FALSE(GetModuleHandleExW(flags, inHub, nullptr));
}

TEST(GetModuleHandleExW, FindsALoadedModuleByItsNameOnly) {
  const WString path = windowsForm(programFolder() + "/optionhub.dll");
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  testsupport::TempDir dir;
  testsupport::copyFile(programFolder() + "/optionhub.dll", dir.file("never-loaded.dll"));
  HMODULE found = nullptr;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetModuleHandleExW(flags, windowsForm(dir.file("never-loaded.dll")).c_str(), &found));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  const kdms::ScopedModule module(LoadLibraryW(path.c_str()));
  ASSERT_TRUE(module);
  ASSERT_TRUE(GetModuleHandleExW(flags, path.c_str(), &found)) << GetLastError();
  EXPECT_EQ(found, module.get());

  HMODULE program = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(flags, nullptr, &program));
  EXPECT_EQ(moduleFileName(program), moduleFileName(nullptr));
}

TEST(GetModuleFileNameW, NamesTheProgramInWindowsForm) {
  const WString program = moduleFileName(nullptr);
  EXPECT_EQ(program, windowsForm(testsupport::programPath()));
  EXPECT_EQ(program.find(WIDE('/')), WString::npos);
  EXPECT_TRUE(PathFileExistsW(program.c_str()));
}

TEST(GetModuleFileNameW, TruncatesLikeWindows) {
  if (testsupport::knownWineGap("GetModuleFileNameW truncates without a NUL, as Windows XP did"))
    GTEST_SKIP();
  const WString program = moduleFileName(nullptr);
  ASSERT_FALSE(program.empty());
  const DWORD length = static_cast<DWORD>(program.size());
  // For a name of 20 units, size 21 holds it with its NUL and returns 20. Size 20 also returns 20,
  // but leaves 19 units and a NUL; only the error code tells the two apart.
  const struct {
    DWORD size;
    DWORD result;
    WString text;
    DWORD error;
  } cases[] = {
      {length + 1, length, program, ERROR_SUCCESS},
      {length, length, program.substr(0, length - 1), ERROR_INSUFFICIENT_BUFFER},
      {2, 2, program.substr(0, 1), ERROR_INSUFFICIENT_BUFFER},
      {1, 1, WString(), ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    // The eight spare units keep buffer[c.size] inside the string even for the largest size,
    // length + 1.
    WString buffer(length + 8, WIDE('#'));
    // Preset to a failure, so the fitting case passes only if the call itself sets ERROR_SUCCESS.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetModuleFileNameW(nullptr, &buffer[0], c.size), c.result) << c.size;
    EXPECT_EQ(WString(buffer.c_str()), c.text) << c.size;
    EXPECT_EQ(buffer[c.size], WIDE('#')) << "wrote past the buffer of " << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
  }
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(PathFileExistsW, SeesFilesAndFoldersWithEitherSeparator) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.file("sub folder"));
  // The bytes C3 A9 are the UTF-8 form of U+00E9, which the wide paths below spell directly.
  testsupport::writeFile(dir.file("sub folder/f\xC3\xA9.json"), "{}");
  const std::string file = dir.file("sub folder/f\xC3\xA9.json");
  const struct {
    WString path;
    BOOL exists;
  } cases[] = {
      {windowsForm(file), TRUE},
      {platformtest::wide(file), TRUE},
      {windowsForm(dir.file("sub folder")), TRUE},
      {windowsForm(dir.file("sub folder")) + WIDE("\\"), TRUE},
      {windowsForm(dir.path()) + WIDE("/sub folder\\f\u00E9.json"), TRUE},
      {windowsForm(dir.file("sub folder/missing.json")), FALSE},
      {windowsForm(dir.file("missing/f\xC3\xA9.json")), FALSE},
      {WString(), FALSE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PathFileExistsW(c.path.c_str()), c.exists) << kdms::wideToUtf8(c.path);
  EXPECT_FALSE(PathFileExistsW(nullptr));
}

}  // namespace
