// The application-data folder of a packaged process (a Flatpak or Snap
// sandbox) and of a plain one, as the POSIX layer maps them.
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/paths_probe_folder.h"
#include "tests/support/environment_override.h"
#include "tests/support/registry_sandbox.h"

namespace {

using platformtest::bracketed;
using platformtest::ProbeFolder;

// Starts as a plain process: the sandbox identifiers are cleared, though SNAP_USER_DATA is already
// set, and the tests add pkghost, an identifier or a registry value before they run the probe.
// home_ has to stay declared above the overrides, because their initializers build paths from it.
class PackagedFolders : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_PATHS_PROBE_KNOWN();
    folder_.addMarker();
  }

  testsupport::RegistrySandbox registry_;
  testsupport::TempDir home_;
  testsupport::EnvironmentOverride homeVariable_{"HOME", home_.path()};
  testsupport::EnvironmentOverride config_{"XDG_CONFIG_HOME", home_.file("plain-config")};
  testsupport::EnvironmentOverride flatpak_{"FLATPAK_ID"};
  testsupport::EnvironmentOverride snap_{"SNAP_NAME"};
  testsupport::EnvironmentOverride snapInstance_{"SNAP_INSTANCE_NAME"};
  testsupport::EnvironmentOverride snapData_{"SNAP_USER_DATA", home_.file("snap/dazidu/7")};
  ProbeFolder folder_;
};

// Neither pkghost nor SNAP_USER_DATA makes a process packaged: both are present here and the
// answer is still 0.
TEST_F(PackagedFolders, APlainProcessUsesItsConfigurationFolder) {
  folder_.addPkghost();
  EXPECT_EQ(folder_.run({"packaged", "appdata", "suite"}),
            "0\n" + bracketed(home_.file("plain-config")) +
                bracketed(home_.file("plain-config/Veltrano")));
}

TEST_F(PackagedFolders, AFlatpakAppUsesItsSandboxFolderFromPkghost) {
  folder_.addPkghost();
  testsupport::EnvironmentOverride id("FLATPAK_ID", "org.example.Dazidu");
  EXPECT_EQ(folder_.run({"packaged", "appdata"}),
            "1\n" + bracketed(home_.file(".var/app/org.example.Dazidu/config")));
}

// Only the name is added here; the folder comes from the fixture's SNAP_USER_DATA, so
// snap/dazidu/7 becomes snap/dazidu/7/.config.
TEST_F(PackagedFolders, ASnapUsesItsUserDataFromPkghost) {
  folder_.addPkghost();
  testsupport::EnvironmentOverride name("SNAP_NAME", "dazidu");
  EXPECT_EQ(folder_.run({"packaged", "appdata"}), "1\n" + bracketed(home_.file("snap/dazidu/7/.config")));
}

// A variable the folder is made of that is unset gives no folder, not one
// named after the variable.
TEST_F(PackagedFolders, ASnapWithoutItsUserDataHasNoFolder) {
  folder_.addPkghost();
  testsupport::EnvironmentOverride name("SNAP_NAME", "dazidu");
  testsupport::EnvironmentOverride data("SNAP_USER_DATA");
  EXPECT_EQ(folder_.run({"packaged", "appdata"}), "1\n[]\n");
}

// Both sources could answer, so the output shows which wins: the registry text, unchanged, instead
// of the .var/app path.
TEST_F(PackagedFolders, TheRegistryValueComesBeforePkghost) {
  folder_.addPkghost();
  testsupport::EnvironmentOverride id("FLATPAK_ID", "org.example.Dazidu");
  ASSERT_TRUE(platformtest::writeRegistryText(
      HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Dazidu\\6.0\\Common\\uwp", "Appdata", "\\srv\\uwp-data"));
  EXPECT_EQ(folder_.run({"appdata"}), "[\\srv\\uwp-data]\n");
}

// The process still counts as packaged, but does not fall back to plain-config. The suite folder
// stays empty too, rather than becoming a bare Veltrano.
TEST_F(PackagedFolders, WithoutPkghostAPackagedProcessHasNoFolder) {
  testsupport::EnvironmentOverride id("FLATPAK_ID", "org.example.Dazidu");
  EXPECT_EQ(folder_.run({"packaged", "appdata", "suite"}), "1\n[]\n[]\n");
}

}  // namespace
