// The signed-in user's application-data folder as a program in a folder of
// the test's own finds it: from the shell, or from the registry when the
// configuration center says so.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/text_convert.h"
#include "tests/platform/paths_probe_folder.h"
#include "tests/support/environment_override.h"
#include "tests/support/registry_sandbox.h"

namespace {

using platformtest::ProbeFolder;
using platformtest::writeRegistryText;

const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char kFromRegistryOn[] = R"({"values": {"GetWinSpecialFoldersFromReg": {"support": true}}})";
const char kFromRegistryOff[] = R"({"values": {"GetWinSpecialFoldersFromReg": {"support": false}}})";

// What the shell answers this process, as the probe prints it. On Windows
// the shell reads the same registry value: ask it before the test writes.
std::string shellAppData() {
  WCHAR path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE)) return "[]\n";
  return "[" + kdms::wideToUtf8(path) + "]\n";
}

class UserFolders : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_PATHS_PROBE_KNOWN();
    folder_.addMarker();
    ASSERT_TRUE(writeRegistryText(HKEY_CURRENT_USER, kShellFoldersKey, "AppData",
                                  "%DSVC_TEST_PROFILE%\\Roaming", REG_EXPAND_SZ));
  }

  testsupport::RegistrySandbox registry_;
  platformtest::SavedRegistryValue savedAppData_{HKEY_CURRENT_USER, kShellFoldersKey, "AppData"};
  testsupport::EnvironmentOverride profile_{"DSVC_TEST_PROFILE", "C:\\Users\\signed-in"};
  ProbeFolder folder_;
};

TEST_F(UserFolders, ComeFromTheRegistryWhenTheConfigurationCenterSaysSo) {
  folder_.addConfigCenter(kFromRegistryOn);
  EXPECT_EQ(folder_.run({"appdata", "suite", "special", "26"}),
            "[C:\\Users\\signed-in\\Roaming]\n"
            "[C:\\Users\\signed-in\\Roaming\\Veltrano]\n"
            "[C:\\Users\\signed-in\\Roaming]\n");
}

TEST_F(UserFolders, ComeFromTheShellWhenTheConfigurationCenterSaysNo) {
#ifndef _WIN32
  // Windows' shell reads the same value; elsewhere the two differ.
  ASSERT_NE(shellAppData(), "[C:\\Users\\signed-in\\Roaming]\n");
#endif
  folder_.addConfigCenter(kFromRegistryOff);
  EXPECT_EQ(folder_.run({"appdata"}), shellAppData());
}

TEST_F(UserFolders, ComeFromTheShellWithoutAConfigurationCenter) {
  EXPECT_EQ(folder_.run({"appdata"}), shellAppData());
}

TEST_F(UserFolders, AnUnsetVariableInTheRegistryStaysAsWritten) {
  folder_.addConfigCenter(kFromRegistryOn);
  testsupport::EnvironmentOverride unset("DSVC_TEST_PROFILE");
  EXPECT_EQ(folder_.run({"appdata"}), "[%DSVC_TEST_PROFILE%\\Roaming]\n");
}

TEST_F(UserFolders, APlainTextValueAnswersToo) {
  folder_.addConfigCenter(kFromRegistryOn);
  ASSERT_TRUE(writeRegistryText(HKEY_CURRENT_USER, kShellFoldersKey, "AppData",
                                "D:\\Profiles\\plain", REG_SZ));
  EXPECT_EQ(folder_.run({"appdata"}), "[D:\\Profiles\\plain]\n");
}

TEST_F(UserFolders, AMissingRegistryValueGivesNoFolderAfterItsTries) {
  folder_.addConfigCenter(kFromRegistryOn);
  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kdms::utf8ToWide(kShellFoldersKey).c_str(), 0,
                          KEY_SET_VALUE, &opened),
            ERROR_SUCCESS);
  kdms::RegKey key(opened);
  ASSERT_EQ(RegDeleteValueW(key.get(), WIDE("AppData")), ERROR_SUCCESS);
  // The suite folder stays empty rather than becoming a folder at the root.
  EXPECT_EQ(folder_.run({"appdata", "suite"}), "[]\n[]\n");
}

TEST_F(UserFolders, FirstCallsAtOnceAgree) {
  folder_.addConfigCenter(kFromRegistryOn);
  EXPECT_EQ(folder_.run({"race", "16", "appdata"}),
            "[C:\\Users\\signed-in\\Roaming] hive=1 same=1\n"
            "[C:\\Users\\signed-in\\Roaming]\n");
}

TEST_F(UserFolders, AProcessIsNotPackagedOutsideASandbox) {
  EXPECT_EQ(folder_.run({"packaged"}), "0\n");
}

}  // namespace
