#include "platform/paths/install_paths.h"

#include <gtest/gtest.h>

#include "tests/platform/built_files.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/host.h"
#include "tests/support/process.h"
#include "tests/support/test_program_folder.h"

namespace {

TEST(FindInstallRoot, IsTheProgramsFolderWhenTheMarkerLiesBesideIt) {
  // The tests' own folder holds brq.dll.
  EXPECT_EQ(kdms::findInstallRoot(), platformtest::windowsForm(platformtest::programFolder()));
}

TEST(FindInstallRoot, NeedsTheMarker) {
  ASSERT_BUILT_FILES_KNOWN();
  for (bool marker : {true, false}) {
    testsupport::TestProgramFolder folder;
    folder.add(platformtest::kConfigProbe, testsupport::exe("config_probe"));
    if (marker) folder.addMarker();
    const testsupport::ProcessResult result = folder.run(testsupport::exe("config_probe"), {"root"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string path = folder.path();
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    EXPECT_EQ(result.out, marker ? "[" + path + "]\n" : "[]\n");
  }
}

TEST(FindInstallRoot, AFolderNamedLikeTheMarkerCountsToo) {
  ASSERT_BUILT_FILES_KNOWN();
  testsupport::TestProgramFolder folder;
  folder.add(platformtest::kConfigProbe, testsupport::exe("config_probe"));
  std::filesystem::create_directory(folder.file("brq.dll"));
  const testsupport::ProcessResult result = folder.run(testsupport::exe("config_probe"), {"root"});
  EXPECT_NE(result.out, "[]\n");
}

}  // namespace
