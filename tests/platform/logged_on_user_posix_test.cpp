// A process of one account finds the folders and hive of the user signed in
// to its session: a real process named "explorer.exe" runs as another
// user, and the probe, run as root, must act as that user for its lookups.
//
// Needs root (to start a process as another user and to open it); skipped
// otherwise. The other user is the system's "nobody": nothing of theirs is
// written but a hive in the test's own registry folder, and their folder
// need not exist, since the shell answers folders whether they exist or
// not. Each probe runs with its "explorer.exe" in a session of their own
// (session_runner), so that no other test running meanwhile sees it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_impersonation.h"
#include "tests/platform/paths_probe_folder.h"
#include "tests/support/environment_override.h"
#include "tests/support/process_as_user.h"
#include "tests/support/registry_sandbox.h"

namespace {

using platformtest::bracketed;
using platformtest::ProbeFolder;

const char kCommonKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common";

// A folder as the registry holds it.
std::string windows(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

class SignedInUser : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no unprivileged user \"nobody\"";
    otherUser_ = static_cast<long>(nobody->pw_uid);
    otherFolder_ = std::string(nobody->pw_dir) + "/.config";
    ASSERT_PATHS_PROBE_KNOWN();
    ASSERT_FALSE(platformtest::kIdleProbe.empty());
    ASSERT_FALSE(platformtest::kSessionRunner.empty());
    // The other user must reach the programs it runs.
    namespace fs = std::filesystem;
    fs::permissions(programs_.path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
  }

  // The probe's answers with the idle program under `name` beside it, run
  // as `user` (-1: root), in the probe's session or (`apart`) another.
  std::string runBeside(const std::string& name, long user, bool apart,
                        const std::vector<std::string>& queries) {
    testsupport::copyFile(platformtest::kIdleProbe, programs_.file(name));
    std::vector<std::string> launcher{platformtest::kSessionRunner};
    if (user >= 0) {
      launcher.push_back("--as");
      launcher.push_back(std::to_string(user));
    }
    if (apart) launcher.push_back("--apart");
    launcher.push_back(programs_.file(name));
    launcher.push_back("--");
    return folder_.run(queries, launcher);
  }

  // Writes a text into the other user's hive while acting as them, with the
  // token of a process of theirs (not named like the shell).
  void writeTheirText(const std::string& key, const std::string& name, const std::string& text) {
    testsupport::copyFile(platformtest::kIdleProbe, programs_.file("idle"));
    testsupport::ProcessAsUserOptions options;
    options.userId = otherUser_;
    testsupport::ProcessAsUser theirs({programs_.file("idle")}, options);
    ASSERT_TRUE(theirs.running()) << theirs.error();
    HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(theirs.id()));
    ASSERT_NE(opened, nullptr) << GetLastError();
    kdms::ScopedHandle process(opened);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_DUPLICATE, &token));
    kdms::ScopedHandle theirToken(token);
    kdms::ScopedImpersonation asThem;
    ASSERT_TRUE(asThem.begin(theirToken.get()));
    kdms::RegKey hive;
    ASSERT_EQ(hive.openCurrentUser(KEY_WRITE), ERROR_SUCCESS);
    ASSERT_TRUE(platformtest::writeRegistryText(hive.get(), key, name, text));
  }

  std::string ownFolder() const { return config_.path(); }

  long otherUser_ = -1;
  std::string otherFolder_;
  testsupport::RegistrySandbox registry_;
  testsupport::TempDir config_;
  testsupport::EnvironmentOverride xdg_{"XDG_CONFIG_HOME", config_.path()};
  testsupport::TempDir programs_;
  ProbeFolder folder_;
};

TEST_F(SignedInUser, TheExplorerOfTheSessionDecidesWhoseFolderIsRead) {
  struct Case {
    const char* name;
    const char* program;
    bool otherUser;
    bool apart;
    bool impersonates;
  };
  const Case cases[] = {
      {"another user's explorer.exe in the session", "explorer.exe", true, false, true},
      {"its name ignoring letter case", "EXPLORER.exe", true, false, true},
      {"another session's explorer.exe", "explorer.exe", true, true, false},
      {"the process's own user", "explorer.exe", false, false, false},
      {"another program of another user", "explorer.exe.old", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = c.impersonates ? otherFolder_ : ownFolder();
    EXPECT_EQ(runBeside(c.program, c.otherUser ? otherUser_ : -1, c.apart, {"scope", "appdata", "suite"}),
              std::string(c.impersonates ? "1\n" : "0\n") + bracketed(folder) +
                  bracketed(folder + "/Veltrano"));
  }
}

TEST_F(SignedInUser, AThreadThatAlreadyImpersonatesIsLeftAsItIs) {
  // The probe impersonates its own user first: the lookup must neither
  // switch to the signed-in user nor revert the probe's impersonation.
  EXPECT_EQ(runBeside("explorer.exe", otherUser_, false,
                      {"impersonate-self", "scope", "special", "26", "thread-token"}),
            "1\n0\n" + bracketed(ownFolder()) + "1\n");
  EXPECT_EQ(runBeside("explorer.exe", otherUser_, false, {"special", "26", "thread-token"}),
            bracketed(otherFolder_) + "0\n");
}

TEST_F(SignedInUser, TheProgramFolderComesFromTheSignedInUsersHive) {
  testsupport::TempDir theirs, ours;
  ASSERT_TRUE(platformtest::writeRegistryText(HKEY_CURRENT_USER, kCommonKey, "InstallRoot",
                                              windows(ours.path())));
  writeTheirText(kCommonKey, "InstallRoot", windows(theirs.path()));
  EXPECT_EQ(runBeside("explorer.exe", otherUser_, false, {"root"}),
            bracketed(theirs.path() + "/dazidu6"));
  EXPECT_EQ(runBeside("idle", otherUser_, false, {"root"}), bracketed(ours.path() + "/dazidu6"));
}

TEST_F(SignedInUser, OneSnapshotGivesTheHiveAndTheFolderTheSameUser) {
  // The explorer ends between the hive's lookup and the folder's: within
  // one snapshot the folder is still the user's the hive was, while a
  // lookup without one finds the user gone and reads the process's own.
  testsupport::TempDir theirs;
  writeTheirText(kCommonKey, "InstallRoot", windows(theirs.path()));
  const std::string theirRoot = bracketed(theirs.path() + "/dazidu6");
  EXPECT_EQ(runBeside("explorer.exe", otherUser_, false, {"snapshot", "root", "end-explorer", "appdata"}),
            "1\n" + theirRoot + "1\n" + bracketed(otherFolder_));
  EXPECT_EQ(runBeside("explorer.exe", otherUser_, false, {"root", "end-explorer", "appdata"}),
            theirRoot + "1\n" + bracketed(ownFolder()));
}

TEST_F(SignedInUser, TheShellFolderFromTheRegistryIsTheSignedInUsers) {
  // The process's own HKEY_CURRENT_USER is not the signed-in user's hive.
  const char key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  folder_.addMarker();
  folder_.addConfigCenter(R"({"values": {"GetWinSpecialFoldersFromReg": {"support": true}}})");
  ASSERT_TRUE(platformtest::writeRegistryText(HKEY_CURRENT_USER, key, "AppData", "\\srv\\ours"));
  writeTheirText(key, "AppData", "\\srv\\theirs");
  EXPECT_EQ(runBeside("explorer.exe", otherUser_, false, {"appdata"}), "[\\srv\\theirs]\n");
}

}  // namespace
