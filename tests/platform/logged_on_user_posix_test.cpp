// A process of one account finds the folders and hive of the user signed in
// to its session: a real process named "explorer.exe" runs as another
// user, and the probe, run as root, must act as that user for its lookups.
//
// Needs root (to start a process as another user and to open it); skipped
// otherwise. The other user is the system's "nobody": nothing of theirs is
// written but a hive in the test's own registry folder, and their folder
// needs not exist, since the shell answers folders whether they exist or
// not.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_impersonation.h"
#include "tests/platform/paths_probe_folder.h"
#include "tests/support/process_as_user.h"
#include "tests/support/environment_override.h"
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
    // The other user must reach the program it runs.
    std::filesystem::permissions(programs_.path(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_read |
                                                       std::filesystem::perms::others_exec);
  }

  // Starts the idle program under `name` as `user` (-1: root).
  void startProcess(const std::string& name, long user, bool newSession = false) {
    testsupport::copyFile(platformtest::kIdleProbe, programs_.file(name));
    testsupport::ProcessAsUserOptions options;
    options.userId = user;
    options.newSession = newSession;
    process_ = std::make_unique<testsupport::ProcessAsUser>(
        std::vector<std::string>{programs_.file(name)}, options);
    ASSERT_TRUE(process_->running()) << process_->error();
  }

  std::string ownFolder() const { return config_.path(); }

  // Writes a text into the hive of the user the running process belongs
  // to, while acting as them.
  void writeTheirText(const std::string& key, const std::string& name, const std::string& text,
                      DWORD type = REG_SZ) {
    HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(process_->id()));
    ASSERT_NE(opened, nullptr) << GetLastError();
    kdms::ScopedHandle process(opened);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_DUPLICATE, &token));
    kdms::ScopedHandle theirToken(token);
    kdms::ScopedImpersonation asThem;
    ASSERT_TRUE(asThem.begin(theirToken.get()));
    kdms::RegKey hive;
    ASSERT_EQ(hive.openCurrentUser(KEY_WRITE), ERROR_SUCCESS);
    ASSERT_TRUE(platformtest::writeRegistryText(hive.get(), key, name, text, type));
  }

  long otherUser_ = -1;
  std::string otherFolder_;
  testsupport::RegistrySandbox registry_;
  testsupport::TempDir config_;
  testsupport::EnvironmentOverride xdg_{"XDG_CONFIG_HOME", config_.path()};
  testsupport::TempDir programs_;
  std::unique_ptr<testsupport::ProcessAsUser> process_;
  ProbeFolder folder_;
};

TEST_F(SignedInUser, TheExplorerOfTheSessionDecidesWhoseFolderIsRead) {
  struct Case {
    const char* name;
    const char* program;
    bool otherUser;
    bool newSession;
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
    startProcess(c.program, c.otherUser ? otherUser_ : -1, c.newSession);
    const std::string folder = c.impersonates ? otherFolder_ : ownFolder();
    EXPECT_EQ(folder_.run({"scope", "appdata", "suite"}),
              std::string(c.impersonates ? "1\n" : "0\n") + bracketed(folder) +
                  bracketed(folder + "/Veltrano"));
    process_.reset();
  }
}

TEST_F(SignedInUser, AThreadThatAlreadyImpersonatesIsLeftAsItIs) {
  startProcess("explorer.exe", otherUser_);
  // The probe impersonates its own user first: the lookup must neither
  // switch to the signed-in user nor revert the probe's impersonation.
  EXPECT_EQ(folder_.run({"impersonate-self", "scope", "special", "26", "thread-token"}),
            "1\n0\n" + bracketed(ownFolder()) + "1\n");
  EXPECT_EQ(folder_.run({"special", "26", "thread-token"}), bracketed(otherFolder_) + "0\n");
}

TEST_F(SignedInUser, TheProgramFolderComesFromTheSignedInUsersHive) {
  startProcess("explorer.exe", otherUser_);
  testsupport::TempDir theirs, ours;
  ASSERT_TRUE(platformtest::writeRegistryText(HKEY_CURRENT_USER, kCommonKey, "InstallRoot",
                                              windows(ours.path())));
  writeTheirText(kCommonKey, "InstallRoot", windows(theirs.path()));
  EXPECT_EQ(folder_.run({"root"}), bracketed(theirs.path() + "/dazidu6"));
  process_.reset();
  EXPECT_EQ(folder_.run({"root"}), bracketed(ours.path() + "/dazidu6"));
}

TEST_F(SignedInUser, TheShellFolderFromTheRegistryIsTheSignedInUsers) {
  // The process's own HKEY_CURRENT_USER is not the signed-in user's hive.
  const char key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  startProcess("explorer.exe", otherUser_);
  folder_.addMarker();
  folder_.addConfigCenter(R"({"values": {"GetWinSpecialFoldersFromReg": {"support": true}}})");
  ASSERT_TRUE(platformtest::writeRegistryText(HKEY_CURRENT_USER, key, "AppData", "\\srv\\ours"));
  writeTheirText(key, "AppData", "\\srv\\theirs");
  EXPECT_EQ(folder_.run({"appdata"}), "[\\srv\\theirs]\n");
}

}  // namespace
