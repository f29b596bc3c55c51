// The packaged-app library itself, loaded in this process through its one
// export.
#include <gtest/gtest.h>

#include "platform/paths/pkghost_abi.h"
#include "platform/win32/win32.h"
#include "tests/platform/built_files.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Pkghost, ExportsOnlyAppDataPathWhichAnswersNothingOutsideAPackage) {
  ASSERT_FALSE(platformtest::kPkghost.empty());
  testsupport::TempDir dir;
  testsupport::copyFile(platformtest::kPkghost, dir.file("pkghost.dll"));
  HMODULE module = LoadLibraryW(platformtest::windowsForm(dir.file("pkghost.dll")).c_str());
  ASSERT_NE(module, nullptr);
  const auto appDataPath = reinterpret_cast<AppDataPathExport>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "appDataPath")));
  ASSERT_NE(appDataPath, nullptr);
  // The test runs in no package, and kinds other than 0 are reserved.
  EXPECT_EQ(appDataPath(0), nullptr);
  EXPECT_EQ(appDataPath(1), nullptr);
  EXPECT_EQ(appDataPath(-1), nullptr);
  // The platform layer it links keeps its functions to itself.
  for (const char* name : {"GetCurrentPackageFamilyName", "ExpandEnvironmentStringsW", "LoadLibraryW"})
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
  // Not released, as the library never releases it: the texts it answers
  // are to stay valid for the life of the process.
}

}  // namespace
