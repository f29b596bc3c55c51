// The registry's hives as files on Linux: where they lie, who may read
// them, and what a reader sees when a hive is damaged, locked, or being
// written by another process at the same time; the hive a thread acting as
// another user reads; a process of another user writing its own hive.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/registry/registry_settings.h"
#include "platform/win32/posix/internal/identity.h"
#include "tests/platform/other_user_posix.h"
#include "tests/platform/registry_values.h"
#include "tests/support/environment_override.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/scoped_fd.h"
#include "tests/support/scoped_sqlite.h"
#include "tests/support/temp_dir.h"

namespace {

using registrytest::query;
using registrytest::setText;
using registrytest::textBytes;

// Drives the registry through its ordinary calls while handling the hive files behind it directly:
// their places, modes, owners, contents and locks. A test commonly writes a value with setText
// inside a RegistrySandbox, changes the file, its folder or the acting user, and reads back with
// query or readDomainMgrValue. A hive that cannot be used reads as missing rather than as a
// special error, so writes are tried as well where the two must be told apart. Tests that give
// files to another user or run a process as one need root and skip without it.
const WString kKey = WIDE("Software\\Veltrano\\HiveTest");
// The key readDomainMgrValue looks under; a value written here with setText is what that function
// should return.
const WString kManagerKey = WIDE("Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr");

// The file name carries the numeric user id: folder /r and uid 1000 give /r/user-1000.db.
std::string userHive(const std::string& folder, uid_t uid) {
  return folder + "/user-" + std::to_string(uid) + ".db";
}

TEST(RegistryHives, EachHiveIsAFileOfTheRegistryFolder) {
  testsupport::RegistrySandbox sandbox;
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("u")), ERROR_SUCCESS);
  ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kKey, WIDE("v"), WIDE("m")), ERROR_SUCCESS);

  struct stat user {}, machine {};
  ASSERT_EQ(stat(userHive(sandbox.folder(), geteuid()).c_str(), &user), 0);
  ASSERT_EQ(stat((sandbox.folder() + "/machine.db").c_str(), &machine), 0);
  EXPECT_EQ(user.st_mode & 077, 0u) << "a user's hive is that user's alone";
  // The mask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // The expected mode depends on the mask: 022 leaves 0644 as it is, 077 reduces it to 0600.
  EXPECT_EQ(machine.st_mode & 0777, 0644u & ~mask) << "the machine's hive is read by everyone";
}

TEST(RegistryHives, ReadingCreatesNothing) {
  testsupport::RegistrySandbox sandbox;
  EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WIDE("v")).status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(query(HKEY_LOCAL_MACHINE, kKey, WIDE("v")).status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(kdms::readDomainMgrValue("DisableDomainConfigsMgr", ""), "");
  // The folder itself is there, so an empty one shows that neither the queries nor the manager
  // lookup left a database behind.
  EXPECT_TRUE(std::filesystem::is_empty(sandbox.folder()));
}

TEST(RegistryHives, WithoutTheRegistryFolderTheUsersHiveFollowsTheXdgRules) {
  testsupport::TempDir dir;
  const std::string file = "domainsvc/registry/user-" + std::to_string(geteuid()) + ".db";
  struct Case {
    const char* what;
    const char* xdg;  // null: unset
    std::string expected;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", "/xdg", dir.path() + "/xdg/" + file},
      {"XDG_CONFIG_HOME empty", "", dir.path() + "/home/.config/" + file},
      {"XDG_CONFIG_HOME relative", "relative", dir.path() + "/home/.config/" + file},
      {"XDG_CONFIG_HOME unset", nullptr, dir.path() + "/home/.config/" + file},
  };
  for (const Case& c : cases) {
    const testsupport::EnvironmentOverride noFolder("DOMAINSVC_REGISTRY_DIR");
    // The test kit's refusal of the default folders is what this row tries.
    const testsupport::EnvironmentOverride noRefusal("DOMAINSVC_TEST_OWN_FOLDERS");
    const testsupport::EnvironmentOverride home("HOME", dir.path() + "/home");
    const testsupport::EnvironmentOverride xdg =
        c.xdg == nullptr ? testsupport::EnvironmentOverride("XDG_CONFIG_HOME")
                         : testsupport::EnvironmentOverride(
                               "XDG_CONFIG_HOME", c.xdg[0] == '/' ? dir.path() + c.xdg : c.xdg);
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("x")), ERROR_SUCCESS) << c.what;
    EXPECT_TRUE(std::filesystem::exists(c.expected)) << c.what << ": " << c.expected;
    EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WIDE("v")).data, textBytes(WIDE("x"))) << c.what;
    std::filesystem::remove(c.expected);
  }
}

// A foreign SQLite database at `path`, built with `sql`.
void writeDatabase(const std::string& path, const char* sql) {
  sqlite3* opened = nullptr;
  const int status = sqlite3_open(path.c_str(), &opened);
  const testsupport::ScopedSqlite db(opened);
  ASSERT_EQ(status, SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

TEST(RegistryHives, ADamagedHiveReadsAsUnsetAndIsNotOverwritten) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& hive);
  };
  const Case cases[] = {
      {"not a database",
       [](const std::string& hive) { testsupport::writeFile(hive, std::string(5000, 'x')); }},
      {"cut short",
       [](const std::string& hive) {
         const std::string whole = testsupport::readFile(hive);
         testsupport::writeFile(hive, whole.substr(0, 100));
       }},
      {"header overwritten",
       [](const std::string& hive) {
         std::string whole = testsupport::readFile(hive);
         for (size_t at = 16; at < 100 && at < whole.size(); ++at) whole[at] = '\xff';
         testsupport::writeFile(hive, whole);
       }},
      {"another program's database",
       [](const std::string& hive) {
         std::filesystem::remove(hive);
         writeDatabase(hive, "CREATE TABLE settings(name TEXT, value TEXT);");
       }},
      {"tables of the same names, other columns",
       [](const std::string& hive) {
         std::filesystem::remove(hive);
         writeDatabase(hive,
                       "CREATE TABLE registry_keys(x);"
                       "CREATE TABLE registry_values(y);");
       }},
      {"a folder", [](const std::string& hive) {
         std::filesystem::remove(hive);
         std::filesystem::create_directory(hive);
       }},
      // Bytes 18 and 19 of the header: the versions to write and to read
      // with, 2 for a write-ahead log, which a hive never has.
      {"the write version asks for a write-ahead log",
       [](const std::string& hive) {
         std::string whole = testsupport::readFile(hive);
         whole[18] = '\x02';
         testsupport::writeFile(hive, whole);
       }},
      {"the read version asks for a write-ahead log",
       [](const std::string& hive) {
         std::string whole = testsupport::readFile(hive);
         whole[19] = '\x02';
         testsupport::writeFile(hive, whole);
       }},
  };
  for (const Case& c : cases) {
    testsupport::RegistrySandbox sandbox;
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kManagerKey, WIDE("DisableDomainConfigsMgr"), WIDE("1")),
              ERROR_SUCCESS);
    const std::string hive = userHive(sandbox.folder(), geteuid());
    // Read once first, so that the damage meets a connection kept open.
    ASSERT_EQ(kdms::readDomainMgrValue("DisableDomainConfigsMgr", ""), "1") << c.what;
    c.damage(hive);
    EXPECT_EQ(kdms::readDomainMgrValue("DisableDomainConfigsMgr", ""), "") << c.what;
    kdms::RegKey key;
    EXPECT_EQ(key.open(HKEY_CURRENT_USER, WIDE("Software"), KEY_READ), ERROR_FILE_NOT_FOUND)
        << c.what;
    EXPECT_EQ(query(HKEY_CURRENT_USER, WString(), WIDE("v")).status, ERROR_FILE_NOT_FOUND)
        << c.what;
    // A writer does not replace what it cannot read.
    EXPECT_NE(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("x")), ERROR_SUCCESS) << c.what;
  }
}

// How a hive that someone else could have planted or changed is met: by
// a reader as missing, by a writer with ERROR_ACCESS_DENIED, and nothing
// written to it. With the registry folder in a shared place another user
// could otherwise choose the machine's InstallRoot.
struct TrustCase {
  const char* what;
  // Changes the sandbox after the machine hive was written with "ours".
  std::function<void(const std::string& folder, const std::string& hive)> change;
  bool trusted;
};

void expectTrust(const TrustCase& c) {
  SCOPED_TRACE(c.what);
  testsupport::RegistrySandbox sandbox;
  const std::string hive = sandbox.folder() + "/machine.db";
  ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kKey, WIDE("v"), WIDE("ours")), ERROR_SUCCESS);
  c.change(sandbox.folder(), hive);
  const registrytest::Read read = query(HKEY_LOCAL_MACHINE, kKey, WIDE("v"));
  const LSTATUS written = setText(HKEY_LOCAL_MACHINE, kKey, WIDE("v"), WIDE("changed"));
  if (c.trusted) {
    EXPECT_EQ(read.data, textBytes(WIDE("ours")));
    EXPECT_EQ(written, ERROR_SUCCESS);
    return;
  }
  EXPECT_EQ(read.status, ERROR_FILE_NOT_FOUND) << "a refused hive reads as missing";
  EXPECT_EQ(written, ERROR_ACCESS_DENIED) << "and is never written";
  // Looked at directly, as no refusing layer would.
  sqlite3* opened = nullptr;
  const int status = sqlite3_open_v2(hive.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  const testsupport::ScopedSqlite db(opened);
  ASSERT_EQ(status, SQLITE_OK);
  sqlite3_stmt* prepared = nullptr;
  const int preparing =
      sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM registry_values", -1, &prepared, nullptr);
  const testsupport::ScopedStatement values(prepared);
  ASSERT_EQ(preparing, SQLITE_OK);
  ASSERT_EQ(sqlite3_step(values.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(values.get(), 0), 1) << "the hive holds the one value it had";
}

// chmod sets exactly the given mode, whereas a mode given when a file is created is narrowed by
// the umask.
void changeMode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0); }

TEST(RegistryHives, AHiveOthersCouldHavePlantedOrChangedIsRefused) {
  // Outlives the loop at the end of the test, since the link case holds it by reference and moves
  // the hive into it.
  testsupport::TempDir elsewhere;
  const TrustCase cases[] = {
      {"the hive and its folder our own", [](const std::string&, const std::string&) {}, true},
      {"the hive writable by others",
       [](const std::string&, const std::string& hive) { changeMode(hive, 0646); }, false},
      {"the hive writable by its group",
       [](const std::string&, const std::string& hive) { changeMode(hive, 0664); }, false},
      {"the hive a link to a hive of ours elsewhere",
       [&elsewhere](const std::string&, const std::string& hive) {
         // The file keeps its owner and mode when moved, so the link is the only thing left to
         // refuse.
         const std::string target = elsewhere.file("machine.db");
         std::filesystem::rename(hive, target);
         std::filesystem::create_symlink(target, hive);
       },
       false},
      {"the folder writable by others",
       [](const std::string& folder, const std::string&) { changeMode(folder, 0777); }, false},
      {"the folder writable by its group",
       [](const std::string& folder, const std::string&) { changeMode(folder, 0770); }, false},
      {"a shared folder with the sticky bit: others may add files but not replace ours",
       [](const std::string& folder, const std::string&) { changeMode(folder, 01777); }, true},
  };
  for (const TrustCase& c : cases) expectTrust(c);
}

TEST(RegistryHives, AHiveInALinkedFolderIsRefused) {
  testsupport::RegistrySandbox sandbox;
  ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kKey, WIDE("v"), WIDE("ours")), ERROR_SUCCESS);
  testsupport::TempDir links;
  const std::string link = links.file("registry");
  std::filesystem::create_directory_symlink(sandbox.folder(), link);
  // From here to the end of the test the registry is reached through the link. The folder behind
  // it is the one just written to, so only the link can make the difference.
  testsupport::EnvironmentOverride through("DOMAINSVC_REGISTRY_DIR", link);
  EXPECT_EQ(query(HKEY_LOCAL_MACHINE, kKey, WIDE("v")).status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(setText(HKEY_LOCAL_MACHINE, kKey, WIDE("v"), WIDE("changed")), ERROR_ACCESS_DENIED);
}

TEST(RegistryHives, AHiveOrFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  // The id Linux customarily gives to nobody. chown takes the bare number, so no such account has
  // to exist.
  const uid_t nobody = 65534;
  const TrustCase cases[] = {
      {"the machine's hive planted by another user",
       [nobody](const std::string&, const std::string& hive) {
         ASSERT_EQ(chown(hive.c_str(), nobody, nobody), 0);
       },
       false},
      {"the folder of another user",
       [nobody](const std::string& folder, const std::string&) {
         ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
       },
       false},
  };
  for (const TrustCase& c : cases) expectTrust(c);

  // A user's hive is that user's: owned by them it is read for them, owned
  // by anyone else it is not.
  testsupport::RegistrySandbox sandbox;
  // Open to all but with the sticky bit, which the cases above accept for a folder; what is
  // refused below is therefore down to the hive's owner.
  changeMode(sandbox.folder(), 01777);
  win32posix::setThreadUser(nobody);
  kdms::RegKey theirs;
  ASSERT_EQ(theirs.openCurrentUser(KEY_READ | KEY_WRITE), ERROR_SUCCESS);
  // The handle goes on naming the other user's hive after this, so the calls below work on that
  // hive while the thread acts as itself again.
  win32posix::clearThreadUser();
  ASSERT_EQ(setText(theirs.get(), kKey, WIDE("v"), WIDE("theirs")), ERROR_SUCCESS);
  const std::string hive = userHive(sandbox.folder(), nobody);
  // Makes the owner match the id in the file's name, whoever created the file.
  ASSERT_EQ(chown(hive.c_str(), nobody, nobody), 0);
  EXPECT_EQ(query(theirs.get(), kKey, WIDE("v")).data, textBytes(WIDE("theirs")));
  // Uid 1 is neither the running user nor the one the hive is named after.
  ASSERT_EQ(chown(hive.c_str(), 1, 1), 0);
  EXPECT_EQ(query(theirs.get(), kKey, WIDE("v")).status, ERROR_FILE_NOT_FOUND)
      << "a user's hive owned by a third user";
}

// A reader keeps its connection between reads; a hive file replaced by
// another (as a restore from a copy does) is read from the new file, and a
// hive removed reads as unset.
TEST(RegistryHives, AReplacedHiveFileIsReadAfreshAndARemovedOneAsUnset) {
  testsupport::RegistrySandbox sandbox;
  const std::string hive = userHive(sandbox.folder(), geteuid());
  const std::string copy = sandbox.folder() + "/copy.db";
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kManagerKey, WIDE("UsingUserId"), WIDE("old")),
            ERROR_SUCCESS);
  // Taken while the value is still "old", so the copy and the live hive differ from the next write
  // on.
  std::filesystem::copy_file(hive, copy);
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kManagerKey, WIDE("UsingUserId"), WIDE("new")),
            ERROR_SUCCESS);
  // Besides checking the value, this read leaves a connection open on the file about to be
  // replaced.
  ASSERT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "new");
  // The rename puts another file at the same path; a connection opened earlier would still refer
  // to the old file and answer "new".
  std::filesystem::rename(copy, hive);
  EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "old");
  std::filesystem::remove(hive);
  EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "");
}

// Another program may change a hive in place, as sqlite3 does; a reader
// that kept the hive's image reads the change at its next call, even when
// the file keeps its size and its times.
TEST(RegistryHives, AHiveChangedInPlaceByAnotherProgramIsReadAfresh) {
  testsupport::RegistrySandbox sandbox;
  const std::string hive = userHive(sandbox.folder(), geteuid());
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kManagerKey, WIDE("UsingUserId"), WIDE("old")),
            ERROR_SUCCESS);
  ASSERT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "old");
  struct stat before {};
  ASSERT_EQ(stat(hive.c_str(), &before), 0);
  {
    sqlite3* opened = nullptr;
    const int result = sqlite3_open(hive.c_str(), &opened);
    testsupport::ScopedSqlite db(opened);
    ASSERT_EQ(result, SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db.get(),
                           "UPDATE registry_values SET data = X'6E00650077000000'"
                           " WHERE data = X'6F006C0064000000'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db.get()), 1);
  }
  // The same times, as a change within one tick of the file system's clock
  // gives them.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, hive.c_str(), times, 0), 0);
  EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "new");
}

// A second process that holds a lock of the hive until told to stop: the
// lock a writer of the store takes, or a SQLite transaction of another
// program that opened the file.
class LockHolder {
 public:
  LockHolder(const std::string& hive, bool sqliteLock) {
    testsupport::ScopedFd readyRead, readyWrite, releaseRead;
    if (!testsupport::openPipe(readyRead, readyWrite) || !testsupport::openPipe(releaseRead, release_))
      return;
    pid_ = fork();
    if (pid_ == 0) {
      // Our ends only: the release comes when the parent closes its end.
      readyRead.reset();
      release_.reset();
      bool locked = false;
      if (sqliteLock) {
        sqlite3* db = nullptr;
        locked = sqlite3_open(hive.c_str(), &db) == SQLITE_OK &&
                 sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
      } else {
        const int fd = ::open(hive.c_str(), O_RDONLY);
        locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
      }
      const char answer = locked ? 'y' : 'n';
      if (write(readyWrite.get(), &answer, 1) != 1) _exit(2);
      char ignored;
      while (read(releaseRead.get(), &ignored, 1) < 0) {
      }
      _exit(0);
    }
    readyWrite.reset();
    releaseRead.reset();
    char answer = 'n';
    locked_ = read(readyRead.get(), &answer, 1) == 1 && answer == 'y';
  }
  ~LockHolder() { stop(); }
  bool locked() const { return locked_; }
  void stop() {
    release_.reset();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  testsupport::ScopedFd release_;
  bool locked_ = false;
};

// Readers take no lock and never wait: what a lock holder does cannot
// make a value read as unset. A writer waits for the writer holding the
// hive, then writes.
TEST(RegistryHives, AHiveLockedForLongIsStillReadAndWrittenAfterTheLockGoes) {
  for (const bool sqliteLock : {false, true}) {
    SCOPED_TRACE(sqliteLock ? "a SQLite transaction of another program" : "a writer's lock");
    testsupport::RegistrySandbox sandbox;
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("x")), ERROR_SUCCESS);
    kdms::RegKey key;
    ASSERT_EQ(key.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_READ | KEY_SET_VALUE), ERROR_SUCCESS);
    LockHolder holder(userHive(sandbox.folder(), geteuid()), sqliteLock);
    ASSERT_TRUE(holder.locked());
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key.get(), WIDE("v"), nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WIDE("v")).data, textBytes(WIDE("x")));
    std::atomic<bool> released{false};
    std::atomic<bool> wroteAfterRelease{false};
    std::thread writer([&] {
      const LSTATUS written = setText(key.get(), WString(), WIDE("v"), WIDE("y"));
      wroteAfterRelease = written == ERROR_SUCCESS && released.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Another program's SQLite lock is none of the store's writers'.
    if (!sqliteLock) {
      EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WIDE("v")).data, textBytes(WIDE("x")));
    }
    released = true;
    holder.stop();
    writer.join();
    if (!sqliteLock) {
      EXPECT_TRUE(wroteAfterRelease) << "the writer did not wait, or failed";
    }
    EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WIDE("v")).data, textBytes(WIDE("y")));
  }
}

// Writes `text` to the test key `rounds` times in a child process, which
// exits 0 when every write succeeded.
pid_t startWriter(const WString& text, int rounds) {
  // A failed fork hands -1 to the caller, which has to check for it.
  const pid_t writer = fork();
  if (writer == 0) {
    for (int round = 0; round < rounds; ++round)
      if (setText(HKEY_CURRENT_USER, kKey, WIDE("v"), text) != ERROR_SUCCESS) _exit(1);
    // Leaves at once, so that the child does not go on with the rest of the test.
    _exit(0);
  }
  return writer;
}

TEST(RegistryHives, ConcurrentWritersAndAReaderNeverSeeAValueHalfWritten) {
  testsupport::RegistrySandbox sandbox;
  // The two texts differ in both letter and length, so any mixture of them equals neither. In
  // 16-bit units they take about 2,000 and 12,000 bytes.
  const WString shortText(1000, u'a');
  const WString longText(6000, u'b');
  // Gives the reader a complete value to find before either writer has run.
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), shortText), ERROR_SUCCESS);
  pid_t writers[] = {startWriter(shortText, 80), startWriter(longText, 80)};
  ASSERT_GT(writers[0], 0);
  ASSERT_GT(writers[1], 0);
  int reads = 0, torn = 0, running = 2;
  bool writersFine = true;
  // Each pass polls both writers without blocking and then reads once, so reading goes on for as
  // long as one of them is running.
  while (running > 0) {
    for (pid_t& writer : writers) {
      int statusCode = 0;
      if (writer > 0 && waitpid(writer, &statusCode, WNOHANG) == writer) {
        writersFine = writersFine && WIFEXITED(statusCode) && WEXITSTATUS(statusCode) == 0;
        // The loop variable is a reference, so this marks the array entry as reaped and it is not
        // waited for again.
        writer = -1;
        --running;
      }
    }
    const registrytest::Read read = query(HKEY_CURRENT_USER, kKey, WIDE("v"));
    // A read that runs into a writer's lock may come back as missing. Such reads are left out of
    // the count, as only values actually returned can be torn.
    if (read.status == ERROR_SUCCESS) {
      ++reads;
      if (read.data != textBytes(shortText) && read.data != textBytes(longText)) ++torn;
    }
  }
  EXPECT_TRUE(writersFine) << "a writer failed: writers wait for each other";
  // Guards the check below, which would prove nothing if no read had succeeded.
  EXPECT_GT(reads, 1);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

TEST(RegistryHives, AThreadActingAsAnotherUserOpensThatUsersHive) {
  testsupport::RegistrySandbox sandbox;
  // Serves only to pick the hive, so the user need not exist and the test does not need root.
  const uid_t other = geteuid() + 4242;
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("who"), WIDE("process user")), ERROR_SUCCESS);

  win32posix::setThreadUser(other);
  {
    kdms::RegKey hive;
    ASSERT_EQ(hive.openCurrentUser(KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(setText(hive.get(), kKey, WIDE("who"), WIDE("other user")), ERROR_SUCCESS);
    EXPECT_EQ(query(hive.get(), kKey, WIDE("who")).data, textBytes(WIDE("other user")));
    EXPECT_EQ(query(HKEY_CURRENT_USER, kKey, WIDE("who")).data, textBytes(WIDE("process user")))
        << "HKEY_CURRENT_USER stays the process's user";
    ASSERT_EQ(setText(hive.get(), kManagerKey, WIDE("UsingUserId"), WIDE("7")), ERROR_SUCCESS);
    // The 7 went into the other user's hive; the process user's hive has no such value, so the
    // default comes back.
    EXPECT_EQ(kdms::readDomainMgrValue("UsingUserId", ""), "")
        << "the manager's values are the process user's";
    // Started while this thread still acts as the other user, and joined before that ends, to show
    // that the setting belongs to one thread.
    std::thread([&] {
      kdms::RegKey own;
      ASSERT_EQ(own.openCurrentUser(KEY_READ), ERROR_SUCCESS);
      EXPECT_EQ(query(own.get(), kKey, WIDE("who")).data, textBytes(WIDE("process user")))
          << "another thread acts as itself";
    }).join();
  }
  win32posix::clearThreadUser();
  EXPECT_TRUE(std::filesystem::exists(userHive(sandbox.folder(), other)));

  // Once the setting is cleared, the same call leads back to the hive of the process's user.
  kdms::RegKey hive;
  ASSERT_EQ(hive.openCurrentUser(KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(query(hive.get(), kKey, WIDE("who")).data, textBytes(WIDE("process user")));
}

TEST(RegistryHives, AProcessOfAnotherUserWritesItsOwnHive) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  const uid_t nobody = registrytest::kNobody;
  testsupport::RegistrySandbox sandbox;
  // A shared folder, as a registry folder others write into must be.
  ASSERT_EQ(chmod(sandbox.folder().c_str(), 01777), 0);
  ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kKey, WIDE("who"), WIDE("root")), ERROR_SUCCESS);
  const std::string key = "Software\\Veltrano\\HiveTest";
  ASSERT_EQ(registrytest::domainctlAs(nobody, {"reg", "set", "HKCU", key, "who", "nobody"}), 0);
  EXPECT_EQ(registrytest::domainctlAs(nobody, {"reg", "get", "HKCU", key, "who"}), 0);
  EXPECT_EQ(registrytest::domainctlAs(nobody, {"reg", "set", "HKLM", key, "who", "nobody"}), 1)
      << "the machine's hive is not another user's to write";

  struct stat info {};
  ASSERT_EQ(stat(userHive(sandbox.folder(), nobody).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody);
  EXPECT_EQ(query(HKEY_CURRENT_USER, WIDE("Software\\Veltrano\\HiveTest"), WIDE("who")).status,
            ERROR_FILE_NOT_FOUND)
      << "root's own hive holds nothing";
  win32posix::setThreadUser(nobody);
  kdms::RegKey hive;
  EXPECT_EQ(hive.openCurrentUser(KEY_READ), ERROR_SUCCESS);
  win32posix::clearThreadUser();
  EXPECT_EQ(query(hive.get(), WIDE("Software\\Veltrano\\HiveTest"), WIDE("who")).data,
            textBytes(WIDE("nobody")))
      << "the hive a handle names stays with the handle";
}

}  // namespace
