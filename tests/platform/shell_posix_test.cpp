// How the POSIX layer places the user's configuration folder, the system
// folder and its modules, file version notes and the package of the
// process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "tests/platform/built_files.h"
#include "tests/platform/platform_test_paths.h"
#include "tests/support/environment_override.h"
#include "tests/support/temp_dir.h"

namespace {

using platformtest::windowsForm;

// Asks for the application-data folder and gives it as UTF-8. A refusal comes back as the text
// "<failed>", which equals none of the expected paths, so callers can compare the result directly
// without looking at the BOOL.
std::string appData(BOOL create = FALSE) {
  WCHAR path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, create)) return "<failed>";
  return kdms::wideToUtf8(path);
}

// Turns each slash into a backslash and changes nothing else: "/srv/config" becomes "\srv\config",
// with no drive letter added. The tests build their expected paths in POSIX form, while the layer
// answers with backslashes.
std::string windows(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

TEST(ConfigurationFolder, FollowsXdgConfigHomeThenHome) {
  testsupport::TempDir home;
  // HOME points at the temporary folder, so the fallback has a known answer: home.path() followed
  // by "/.config".
  testsupport::EnvironmentOverride homeVariable("HOME", home.path());
  struct Case {
    const char* name;
    const char* xdg;  // null: unset
    std::string expected;
  };
  const Case cases[] = {
      {"absolute XDG_CONFIG_HOME", "/srv/config", "/srv/config"},
      {"trailing slashes dropped", "/srv/config//", "/srv/config"},
      {"relative XDG_CONFIG_HOME ignored", "relative/config", home.path() + "/.config"},
      {"empty XDG_CONFIG_HOME ignored", "", home.path() + "/.config"},
      {"unset XDG_CONFIG_HOME", nullptr, home.path() + "/.config"},
  };
  for (const Case& c : cases) {
    // Three states have to be told apart: a value, an empty value and no variable. An empty string
    // is still a non-null pointer, so it takes the first constructor and is set as empty; only
    // nullptr takes the one-argument form. The pointer keeps the override alive until appData has
    // run, and it is gone before the next case sets its own.
    std::unique_ptr<testsupport::EnvironmentOverride> xdg(
        c.xdg ? new testsupport::EnvironmentOverride("XDG_CONFIG_HOME", c.xdg)
              : new testsupport::EnvironmentOverride("XDG_CONFIG_HOME"));
    EXPECT_EQ(appData(), windows(c.expected)) << c.name;
  }
}

TEST(ConfigurationFolder, IsAnsweredWhetherItExistsAndMadeWhenAskedTo) {
  testsupport::TempDir base;
  const std::string folder = base.file("deep/er/config");
  testsupport::EnvironmentOverride xdg("XDG_CONFIG_HOME", folder);
  // The order matters. The question with FALSE comes first, and the check after it shows that
  // asking creates nothing. Only then may the call with TRUE make the folder, and its answer must
  // be the same.
  EXPECT_EQ(appData(FALSE), windows(folder));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(appData(TRUE), windows(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(ConfigurationFolder, OnlyTheApplicationDataFolderIsKnown) {
  WCHAR path[MAX_PATH] = {};
  // The buffer is valid and of full size, so the folder number is the only ground for the refusal.
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, 0x001c, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SystemFolder, HoldsTheLayersSystemModulesAndHasNoSecondSystem) {
  WCHAR buffer[MAX_PATH] = {};
  // MAX_PATH is ample room, so the 0 means failure and not a short buffer; the last error then
  // says that the call is not supported.
  EXPECT_EQ(GetSystemWow64DirectoryW(buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  ASSERT_GT(length, 0u);
  // The result has two meanings. On success it is the length without the NUL, and with too little
  // room it is the size including it. A buffer of exactly length units lacks just the one for the
  // NUL, so the answer is length + 1.
  EXPECT_EQ(GetSystemDirectoryW(buffer, length), length + 1) << "too small: the size with NUL";
  // Fill the buffer again: the short call above promises nothing about its content, and the next
  // line takes length units from it.
  ASSERT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), length);
  const WString folder(buffer, length);
  // The module names bring their own leading backslash, as they are appended directly to the
  // folder. Loading by the full path ties each module to the folder that GetSystemDirectoryW
  // reported.
  for (const char* module : {"\\version.dll", "\\kernel32.dll"}) {
    HMODULE loaded = LoadLibraryW((folder + kdms::utf8ToWide(module)).c_str());
    EXPECT_NE(loaded, nullptr) << module;
  }
  HMODULE version = LoadLibraryW((folder + WIDE("\\version.dll")).c_str());
  for (const char* name : {"GetFileVersionInfoSizeW", "GetFileVersionInfoW", "VerQueryValueW"})
    EXPECT_NE(GetProcAddress(version, name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(version, "GetCurrentPackageFamilyName"), nullptr)
      << "each module exports exactly its own functions";
  // The same separation seen from the other side: the package function is found here and the
  // version function is not.
  HMODULE kernel = LoadLibraryW((folder + WIDE("\\kernel32.dll")).c_str());
  EXPECT_NE(GetProcAddress(kernel, "GetCurrentPackageFamilyName"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "VerQueryValueW"), nullptr);
}

TEST(VersionNote, GivesTheFixedFileInformationAtTheRootOnly) {
  ASSERT_FALSE(platformtest::kPathsProbe.empty());
  const WString probe = windowsForm(platformtest::kPathsProbe);
  // Starts as something other than 0, so the 0 checked below must have been written by the call.
  DWORD handle = 7;
  const DWORD size = GetFileVersionInfoSizeW(probe.c_str(), &handle);
  // The block has to hold more than the fixed structure alone. This is an ASSERT because the
  // buffer and the calls after it depend on the size.
  ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(probe.c_str(), 0, size, block.data()));
  LPVOID value = nullptr;
  UINT length = 0;
  // The value handed back points into block and is not a copy, so block must stay alive and
  // unchanged while info is read.
  ASSERT_TRUE(VerQueryValueW(block.data(), WIDE("\\"), &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
  // Each DWORD packs two 16-bit parts, the higher one first. 6 and 0 give 0x00060000 here, and 1
  // and 2345 give 0x00010929 below, which together is version 6.0.1.2345.
  EXPECT_EQ(info->dwFileVersionMS, (6u << 16) | 0u);
  EXPECT_EQ(info->dwFileVersionLS, (1u << 16) | 2345u);
  EXPECT_FALSE(VerQueryValueW(block.data(), WIDE("\\StringFileInfo"), &value, &length));
  // One byte less than the reported size is refused. The block really has size bytes, so only the
  // stated length is short.
  EXPECT_FALSE(GetFileVersionInfoW(probe.c_str(), 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(VersionNote, ItsAbsenceIsToldApartFromAFileThatIsNoProgram) {
  ASSERT_FALSE(platformtest::kIdleProbe.empty());
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("text"), "not a program");
  struct Case {
    std::string path;
    DWORD error;
  };
  // The size is 0 in all three cases, so the last error alone tells a program without a version
  // note from a text file and from a path where nothing exists.
  const Case cases[] = {
      {platformtest::kIdleProbe, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {dir.file("text"), ERROR_BAD_FORMAT},
      {dir.file("missing"), ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // The handle argument may be null, unlike in the test above, where its value is checked.
    EXPECT_EQ(GetFileVersionInfoSizeW(windowsForm(c.path).c_str(), nullptr), 0u) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

TEST(PackageFamilyName, NamesTheSandboxOfTheProcess) {
  struct Case {
    const char* flatpak;
    const char* snapInstance;
    const char* snap;
    const char* expected;  // null: not packaged
  };
  // The rows fix the order of precedence: FLATPAK_ID wins over the snap variables, and
  // SNAP_INSTANCE_NAME wins over SNAP_NAME. An empty variable counts as unset. The kind of sandbox
  // is appended to the name, so "dazidu_beta" becomes "dazidu_beta_snap".
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr},
      {"org.example.App", nullptr, nullptr, "org.example.App_flatpak"},
      {nullptr, nullptr, "dazidu", "dazidu_snap"},
      {nullptr, "dazidu_beta", "dazidu", "dazidu_beta_snap"},
      {"org.example.App", nullptr, "dazidu", "org.example.App_flatpak"},
      {"", nullptr, "", nullptr},
  };
  if (std::filesystem::exists("/.flatpak-info")) GTEST_SKIP() << "runs inside a Flatpak sandbox";
  // A null value uses the one-argument override, which unsets the variable. Every case thus
  // decides all three variables, and none of them comes in from the environment the tests run in.
  auto variable = [](const char* name, const char* value) {
    return value ? std::make_unique<testsupport::EnvironmentOverride>(name, value)
                 : std::make_unique<testsupport::EnvironmentOverride>(name);
  };
  for (const Case& c : cases) {
    // The overrides are held in named variables because they must last until both calls below are
    // done; a temporary would end with its own statement.
    auto flatpak = variable("FLATPAK_ID", c.flatpak);
    auto instance = variable("SNAP_INSTANCE_NAME", c.snapInstance);
    auto snap = variable("SNAP_NAME", c.snap);
    // Length 0 with a null buffer asks for the size. A packaged process answers
    // ERROR_INSUFFICIENT_BUFFER and stores the size with the NUL, which is 12 for "dazidu_snap".
    // Without a package the error differs and there is no name to fetch.
    UINT32 length = 0;
    const LONG asked = GetCurrentPackageFamilyName(&length, nullptr);
    if (!c.expected) {
      EXPECT_EQ(asked, APPMODEL_ERROR_NO_PACKAGE);
      continue;
    }
    const WString expected = kdms::utf8ToWide(c.expected);
    ASSERT_EQ(asked, static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER)) << c.expected;
    ASSERT_EQ(length, expected.size() + 1) << c.expected;
    // Filled with x and not with zeros, so the NUL that ends the name in the comparison below must
    // come from the call.
    std::vector<WCHAR> name(length, u'x');
    ASSERT_EQ(GetCurrentPackageFamilyName(&length, name.data()), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(WString(name.data()), expected);
  }
}

}  // namespace
