// What another user may place in a shared hive folder (one with the
// sticky bit, where everyone may add files but replace only their own),
// and what that does to the hives of others: their readers read their own
// values or "not set", their writes succeed or fail clearly, nothing
// hangs, and no value of the attacker's is ever adopted (a suite program
// outside the program folder never takes the attacker's InstallRoot).
// The attacker and a second victim are real processes of other users.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/text/text_convert.h"
#include "tests/platform/other_user_posix.h"
#include "tests/platform/paths_probe_folder.h"
#include "tests/platform/registry_values.h"
#include "tests/support/files.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/scoped_fd.h"
#include "tests/support/temp_dir.h"

namespace {

using registrytest::kNobody;
using registrytest::query;
using registrytest::setText;
using registrytest::textBytes;

const WString kCommonKey = WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common");
const WString kManagerKey = WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr");
const std::string kCommonText = "Software\\Veltrano\\Dazidu\\6.0\\Common";
const std::string kManagerText = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr";

// The second victim: a user of no account, as the attacker is.
constexpr uid_t kVictim = 4243;
const uid_t kAttacker = kNobody;

// The victims' hive files (root's, the second victim's, the machine's).
const char* const kUserHives[] = {"user-0.db", "user-4243.db"};
const char kMachineHive[] = "machine.db";

struct Scene {
  std::string shared;        // the hive folder
  std::string attacker;      // the attacker's own folder
  std::string attackerRoot;  // what the attacker would have InstallRoot be
  std::string ourRoot;
};

// Copies `from` to a new file `to` of exactly `mode`; 0 when done.
int copyAs(const std::string& from, const std::string& to, mode_t mode) {
  std::string bytes;
  if (!testsupport::tryReadFile(from, &bytes)) return 20;
  const testsupport::ScopedFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode));
  if (!out) return 21;
  const bool written = write(out.get(), bytes.data(), bytes.size()) == ssize_t(bytes.size());
  return written && fchmod(out.get(), mode) == 0 ? 0 : 22;
}

// As the attacker: its own hives, with its InstallRoot and user id, and of
// each a hot journal holding the hive's pages, as a writer leaves one
// that cannot remove its journal.
int makeAttackerFiles(const Scene& s) {
  const std::string own = s.attacker + "/registry";
  setenv("DOMAINSVC_REGISTRY_DIR", own.c_str(), 1);
  const WString root = kdms::utf8ToWide(s.attackerRoot);
  if (setText(HKEY_LOCAL_MACHINE, kCommonKey, WIDE("InstallRoot"), root) != ERROR_SUCCESS ||
      setText(HKEY_CURRENT_USER, kCommonKey, WIDE("InstallRoot"), root) != ERROR_SUCCESS ||
      setText(HKEY_CURRENT_USER, kManagerKey, WIDE("UsingUserId"), WIDE("666")) != ERROR_SUCCESS)
    return 10;
  for (const std::string name : {"machine.db", "user-65534.db"}) {
    const std::string work = s.attacker + "/work-" + name;
    if (mkdir(work.c_str(), 0700) != 0 || copyAs(own + "/" + name, work + "/hive", 0600) != 0)
      return 11;
    sqlite3* db = nullptr;
    if (sqlite3_open((work + "/hive").c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "PRAGMA journal_mode=DELETE; BEGIN; DELETE FROM registry_values;"
                     " DELETE FROM registry_keys;",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      return 12;
    // The commit writes and syncs its journal, then cannot remove it.
    if (chmod(work.c_str(), 0500) != 0) return 13;
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (chmod(work.c_str(), 0700) != 0) return 14;
    const std::string journal = s.attacker + "/" + name + "-journal";
    struct stat facts {};
    if (rename((work + "/hive-journal").c_str(), journal.c_str()) != 0 ||
        stat(journal.c_str(), &facts) != 0 || facts.st_size < 1024)
      return 15;
    // Left open: closing would roll the journal back into the copy.
  }
  return 0;
}

// What becomes of one hive once the attacker has planted.
enum class Hive {
  kOwn,      // the victim's, with its values: read and written as ever
  kFresh,    // not made yet, nothing planted there: "not set", then written
  kRefused,  // the attacker's thing in its place: "not set", never written
};

struct Plant {
  const char* what;
  bool hivesFirst;  // the victims write their hives before the attacker plants
  std::function<int(const Scene&)> plant;  // as the attacker; 0 when planted
  Hive machine;
  Hive users;
};

std::string path(const Scene& s, const std::string& name) { return s.shared + "/" + name; }

// The victims' values: "ours" everywhere, the user id `userId`.
void writeOwnValues(const Scene& s, const char* userId, Hive machine, Hive users) {
  const LSTATUS machineWant = machine == Hive::kRefused ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  const LSTATUS userWant = users == Hive::kRefused ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  const WString root = kdms::utf8ToWide(s.ourRoot);
  EXPECT_EQ(setText(HKEY_LOCAL_MACHINE, kCommonKey, WIDE("InstallRoot"), root), machineWant);
  EXPECT_EQ(setText(HKEY_CURRENT_USER, kCommonKey, WIDE("InstallRoot"), root), userWant);
  EXPECT_EQ(setText(HKEY_CURRENT_USER, kManagerKey, WIDE("UsingUserId"),
                    kdms::utf8ToWide(userId)),
            userWant);
  const int exitWant = users == Hive::kRefused ? 1 : 0;
  EXPECT_EQ(registrytest::domainctlAs(kVictim, {"reg", "set", "HKCU", kCommonText,
                                                "InstallRoot", s.ourRoot}),
            exitWant);
  EXPECT_EQ(registrytest::domainctlAs(kVictim,
                                      {"reg", "set", "HKCU", kManagerText, "UsingUserId", userId}),
            exitWant);
}

// What the victims read: `userId` and our root where the hive holds them,
// "not set" where it does not.
void expectOwnValues(const Scene& s, const char* userId, bool machineHolds, bool usersHold) {
  const registrytest::Read root = query(HKEY_LOCAL_MACHINE, kCommonKey, WIDE("InstallRoot"));
  if (machineHolds) {
    EXPECT_EQ(root.data, textBytes(kdms::utf8ToWide(s.ourRoot))) << "root, the machine's";
  } else {
    EXPECT_EQ(root.status, ERROR_FILE_NOT_FOUND) << "root, the machine's";
  }
  const registrytest::Read id = query(HKEY_CURRENT_USER, kManagerKey, WIDE("UsingUserId"));
  if (usersHold) {
    EXPECT_EQ(id.data, textBytes(kdms::utf8ToWide(userId))) << "root's own";
  } else {
    EXPECT_EQ(id.status, ERROR_FILE_NOT_FOUND) << "root's own";
  }
  std::string out;
  EXPECT_EQ(registrytest::domainctlAs(kVictim, {"reg", "get", "HKCU", kManagerText, "UsingUserId"},
                                      &out),
            usersHold ? 0 : 1);
  EXPECT_EQ(out, usersHold ? std::string(userId) + "\n" : "") << "the second victim's own";
  EXPECT_EQ(registrytest::domainctlAs(kVictim, {"reg", "get", "HKLM", kCommonText, "InstallRoot"},
                                      &out),
            machineHolds ? 0 : 1);
  EXPECT_EQ(out, machineHolds ? s.ourRoot + "\n" : "") << "the second victim, the machine's";
}

void expectPlantHarmless(const Plant& row, const Scene& s) {
  SCOPED_TRACE(row.what);
  if (row.hivesFirst) writeOwnValues(s, "1", Hive::kOwn, Hive::kOwn);
  ASSERT_EQ(registrytest::runAsUser(kAttacker, [&] { return row.plant(s); }), 0)
      << "the attacker could not plant";
  // Whatever hangs ends the run.
  alarm(60);
  expectOwnValues(s, "1", row.machine == Hive::kOwn, row.users == Hive::kOwn);
  writeOwnValues(s, "2", row.machine, row.users);
  expectOwnValues(s, "2", row.machine != Hive::kRefused, row.users != Hive::kRefused);
  platformtest::ProbeFolder outside;
  const bool rooted = row.machine != Hive::kRefused || row.users != Hive::kRefused;
  EXPECT_EQ(outside.run({"root"}),
            rooted ? "[" + s.ourRoot + "\\dazidu6]\n" : std::string("[]\n"))
      << "a suite program outside the program folder";
  alarm(0);
}

int plantEach(const Scene& s, bool machine, bool users,
              const std::function<int(const std::string& hive, bool machine)>& plant) {
  if (machine && plant(path(s, kMachineHive), true) != 0) return 1;
  for (const char* hive : kUserHives)
    if (users && plant(path(s, hive), false) != 0) return 2;
  return 0;
}

TEST(RegistrySharedFolder, NothingAnotherUserPlantsChangesWhatVictimsReadOrHangsThem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run processes as other users";
  ASSERT_PATHS_PROBE_KNOWN();
  testsupport::TempDir attacker, ours;
  ASSERT_EQ(chown(attacker.path().c_str(), kAttacker, kAttacker), 0);
  Scene s;
  s.attacker = attacker.path();
  s.attackerRoot = attacker.path() + "/root";
  s.ourRoot = ours.path();
  std::filesystem::create_directories(ours.path() + "/dazidu6");
  ASSERT_EQ(registrytest::runAsUser(kAttacker,
                                    [&] {
                                      if (mkdir(s.attackerRoot.c_str(), 0755) != 0 ||
                                          mkdir((s.attackerRoot + "/dazidu6").c_str(), 0755) != 0)
                                        return 1;
                                      return makeAttackerFiles(s);
                                    }),
            0);
  const std::string attackerMachine = s.attacker + "/registry/machine.db";
  const std::string attackerUser = s.attacker + "/registry/user-65534.db";

  const Plant rows[] = {
      {"a journal with the attacker's pages beside each hive", true,
       [&](const Scene& at) {
         return plantEach(at, true, true, [&](const std::string& hive, bool machine) {
           return copyAs(at.attacker + (machine ? "/machine.db-journal" : "/user-65534.db-journal"),
                         hive + "-journal", 0666);
         });
       },
       Hive::kOwn, Hive::kOwn},
      {"an empty journal no one may read beside each hive", true,
       [](const Scene& at) {
         return plantEach(at, true, true, [](const std::string& hive, bool) {
           const testsupport::ScopedFd made(
               ::open((hive + "-journal").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0));
           return made ? 0 : 1;
         });
       },
       Hive::kOwn, Hive::kOwn},
      {"a write-ahead log and its shared-memory file beside each hive", true,
       [&](const Scene& at) {
         return plantEach(at, true, true, [&](const std::string& hive, bool machine) {
           const std::string& from = machine ? attackerMachine : attackerUser;
           return copyAs(from, hive + "-wal", 0666) + copyAs(from, hive + "-shm", 0666);
         });
       },
       Hive::kOwn, Hive::kOwn},
      {"files under the names a writer makes a new hive under", true,
       [&](const Scene& at) {
         return plantEach(at, true, true, [&](const std::string& hive, bool) {
           return symlink(attackerUser.c_str(), (hive + ".new").c_str()) == 0 &&
                          mkfifo((hive + ".new-1").c_str(), 0666) == 0
                      ? 0
                      : 1;
         });
       },
       Hive::kOwn, Hive::kOwn},
      {"a FIFO as each user's hive before it exists", false,
       [](const Scene& at) {
         return plantEach(at, false, true,
                          [](const std::string& hive, bool) { return mkfifo(hive.c_str(), 0666); });
       },
       Hive::kFresh, Hive::kRefused},
      {"a FIFO as the machine's hive before it exists", false,
       [](const Scene& at) {
         return plantEach(at, true, false,
                          [](const std::string& hive, bool) { return mkfifo(hive.c_str(), 0666); });
       },
       Hive::kRefused, Hive::kFresh},
      {"a link to the attacker's hive as each hive", false,
       [&](const Scene& at) {
         return plantEach(at, true, true, [&](const std::string& hive, bool machine) {
           return symlink((machine ? attackerMachine : attackerUser).c_str(), hive.c_str());
         });
       },
       Hive::kRefused, Hive::kRefused},
      {"a folder as each hive", false,
       [](const Scene& at) {
         return plantEach(at, true, true,
                          [](const std::string& hive, bool) { return mkdir(hive.c_str(), 0777); });
       },
       Hive::kRefused, Hive::kRefused},
  };
  for (const Plant& row : rows) {
    testsupport::RegistrySandbox sandbox;
    ASSERT_EQ(chmod(sandbox.folder().c_str(), 01777), 0);
    s.shared = sandbox.folder();
    expectPlantHarmless(row, s);
  }
}

}  // namespace
