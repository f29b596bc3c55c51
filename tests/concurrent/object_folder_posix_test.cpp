// The folder that holds the named objects of the POSIX layer: made
// private, refused when someone else could place or replace names in it,
// and left clean when the last holder closes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/handles/scoped_handle.h"
#include "platform/handles/scoped_threadpool_wait.h"
#include "platform/win32/win32.h"
#include "tests/concurrent/concurrency_support.h"
#include "tests/support/environment_override.h"
#include "tests/support/line_process.h"
#include "tests/support/private_mounts_posix.h"
#include "tests/support/scoped_fd.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using kdms::ScopedHandle;

// Points the object layer at a folder below a temporary directory through DOMAINSVC_OBJECT_DIR,
// creates objects there and then inspects the file system itself. An object called "held" appears
// as the file "held" in that folder, which lets tests plant files, locks or links under a name
// before it is used. The override has to be in place before an object is created or a probe is
// started. Two tests run shell scripts with private mounts instead, to change /tmp or fill a file
// system without touching the real ones.
class ObjectFolder : public testing::Test {
 protected:
  // Only a path. Some tests leave it to the layer to make the folder, others prepare something in
  // its place first.
  std::string folder() const { return dir_.file("objects"); }
  // What a creation of an event in `folder` gives: 0 or the error.
  DWORD createIn(const std::string& path) {
    testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", path);
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, "probe"));
    // The error is read before the locals are destroyed. The handle then closes first and the
    // override ends last.
    return event ? 0 : GetLastError();
  }

  testsupport::TempDir dir_;
};

TEST_F(ObjectFolder, IsCreatedPrivateAndCleanedWhenTheLastHolderCloses) {
  testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", folder());
  {
    // A slash cannot be part of a file name, so the layer has to turn this name into something the
    // folder can hold.
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, "a name/with \\ odd bytes"));
    ASSERT_TRUE(event);
    struct stat info {};
    ASSERT_EQ(stat(folder().c_str(), &info), 0);
    // The mask keeps only the permission bits, as st_mode also holds the file type.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::is_empty(folder()));
    ScopedHandle second(CreateEventA(nullptr, TRUE, FALSE, "a name/with \\ odd bytes"));
    // Closes one of two handles; the second closes at the end of the scope, and only then may the
    // folder be empty.
    event.reset();
    EXPECT_FALSE(std::filesystem::is_empty(folder())) << "another handle still holds it";
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

TEST_F(ObjectFolder, AnObjectClosesInTheFolderItWasOpenedIn) {
  ScopedHandle event;
  {
    testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", folder());
    event.reset(CreateEventA(nullptr, TRUE, FALSE, "moved"));
    ASSERT_TRUE(event);
  }
  // The variable now names another folder. A close that looked it up again would miss the file and
  // leave it behind in the first one.
  testsupport::EnvironmentOverride elsewhere("DOMAINSVC_OBJECT_DIR", dir_.file("elsewhere"));
  event.reset();
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

// A forked child shares the parent's open object file: closing its copy
// leaves the parent's object in place, findable by its name.
TEST_F(ObjectFolder, AForkedChildClosingItsCopyLeavesTheParentsObject) {
  testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", folder());
  ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, "forked"));
  ASSERT_TRUE(event);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(CloseHandle(event.get()) ? 0 : 1);
  int status = -1;
  for (int tries = 0; tries < 2000 && waitpid(child, &status, WNOHANG) == 0; ++tries)
    usleep(5000);
  if (status == -1) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child did not end";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ScopedHandle opened(OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, "forked"));
  ASSERT_TRUE(opened) << "the parent's object is gone from the folder: " << GetLastError();
  SetEvent(opened.get());
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0) << "not the parent's object";
}

TEST_F(ObjectFolder, AFileNobodyHoldsIsStaleWhateverItHolds) {
  testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", folder());
  { ScopedHandle made(CreateEventA(nullptr, TRUE, FALSE, "first")); }
  // What a process that died while creating them could leave.
  testsupport::writeFile(folder() + "/garbage", std::string(4096, '\x5a'));
  // Just one byte, so the layer meets a file far smaller than the 4096 bytes of its neighbours.
  testsupport::writeFile(folder() + "/short", "x");
  testsupport::writeFile(folder() + "/gone", std::string(4096, '\0'));
  // Creation has to treat the leftovers as absent: it reports a new object, and the event is
  // unsignalled whatever bytes the file held.
  for (const char* name : {"garbage", "short"}) {
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name));
    ASSERT_TRUE(event) << name;
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << name;
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT) << name;
  }
  // Opening, unlike creating, must not bring the object to life, so the stale file counts as not
  // found.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "gone"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(std::filesystem::is_empty(folder())) << "stale files are removed";
}

TEST_F(ObjectFolder, AHeldFileThatIsNoObjectIsRefused) {
  testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", folder());
  { ScopedHandle made(CreateEventA(nullptr, TRUE, FALSE, "first")); }
  const std::string path = folder() + "/held";
  testsupport::writeFile(path, std::string(4096, '\x5a'));
  const testsupport::ScopedFd holder(open(path.c_str(), O_RDONLY));
  ASSERT_TRUE(holder);
  ASSERT_EQ(flock(holder.get(), LOCK_SH), 0);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "held"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(testsupport::readFile(path), std::string(4096, '\x5a')) << "left as it was";
}

TEST_F(ObjectFolder, RefusesAFolderOthersCouldWriteOrReplace) {
  struct Case {
    const char* label;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*prepare)(const std::string& folder, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"symbolic link to a folder of ours",
       [](const std::string& folder, const std::string& elsewhere) {
         // The target is private and ours, so the link itself is the only ground for refusal.
         mkdir(elsewhere.c_str(), 0700);
         symlink(elsewhere.c_str(), folder.c_str());
       }},
      {"group-writable",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0700);
         // The mode given to mkdir is cut by the umask: with 022, a request for 0770 would end as
         // 0750 and not be group-writable. chmod sets the bits exactly.
         chmod(folder.c_str(), 0770);
       }},
      {"world-writable",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0700);
         chmod(folder.c_str(), 0777);
       }},
      {"a file in its place",
       [](const std::string& folder, const std::string&) { testsupport::writeFile(folder, ""); }},
  };
  int row = 0;
  for (const Case& c : cases) {
    const std::string folder = dir_.file("case" + std::to_string(row));
    // The number goes up only after both paths are built, so a row uses a matching pair such as
    // case0 and elsewhere0.
    const std::string elsewhere = dir_.file("elsewhere" + std::to_string(row++));
    c.prepare(folder, elsewhere);
    EXPECT_EQ(createIn(folder), ERROR_ACCESS_DENIED) << c.label;
  }
}

TEST_F(ObjectFolder, RefusesAFolderOwnedByAnotherUser) {
  mkdir(folder().c_str(), 0700);
  // chown is tried only as root, and a root that may not change owners, as in some containers,
  // skips as well.
  if (geteuid() != 0 || chown(folder().c_str(), 65534, 65534) != 0)
    GTEST_SKIP() << "giving a folder to another user needs root";
  EXPECT_EQ(createIn(folder()), ERROR_ACCESS_DENIED);
}

// Another user's object, live or left, is neither opened nor swept away:
// its name is refused.
TEST_F(ObjectFolder, RefusesAnObjectFileOwnedByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", folder());
  ScopedHandle live(CreateEventA(nullptr, TRUE, FALSE, "live"));
  ASSERT_TRUE(live);
  ASSERT_EQ(chown((folder() + "/live").c_str(), 65534, 65534), 0);
  const std::string left = folder() + "/left";
  testsupport::writeFile(left, std::string(4096, '\0'));
  ASSERT_EQ(chown(left.c_str(), 65534, 65534), 0);
  for (const char* name : {"live", "left"}) {
    SCOPED_TRACE(name);
    ScopedHandle created(CreateEventA(nullptr, TRUE, FALSE, name));
    EXPECT_FALSE(created);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ScopedHandle opened(OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name));
    EXPECT_FALSE(opened);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(testsupport::readFile(left), std::string(4096, '\0')) << "left where it was";
}

TEST_F(ObjectFolder, RefusesAnObjectFileThatIsALink) {
  testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", folder());
  { ScopedHandle made(CreateEventA(nullptr, TRUE, FALSE, "first")); }
  const std::string target = dir_.file("target");
  testsupport::writeFile(target, std::string(4096, '\0'));
  // The link lies in a proper private folder and carries the object's name, so the check on the
  // file and not the one on the folder has to refuse it.
  ASSERT_EQ(symlink(target.c_str(), (folder() + "/linked").c_str()), 0);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "linked"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(testsupport::readFile(target), std::string(4096, '\0')) << "the target is untouched";
}

TEST_F(ObjectFolder, ClosingTheHandleOfAnArmedWaitKeepsTheEventForThePool) {
  // Windows leaves this undefined; here the armed wait holds the event.
  testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", folder());
  ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, "armed"));
  ASSERT_TRUE(event);
  // Declared before the wait, so it is destroyed after it; the callback holds its address.
  concurrenttest::Counter fired;
  kdms::ScopedThreadpoolWait wait(CreateThreadpoolWait(
      [](PTP_CALLBACK_INSTANCE, PVOID counter, PTP_WAIT, TP_WAIT_RESULT) {
        static_cast<concurrenttest::Counter*>(counter)->bump();
      },
      &fired, nullptr));
  ASSERT_TRUE(wait);
  SetThreadpoolWait(wait.get(), event.get(), nullptr);
  // Closes the only handle the test has. From here on the armed wait alone keeps the event alive.
  event.reset();
  ScopedHandle other(CreateEventA(nullptr, TRUE, FALSE, "armed"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "the wait still holds it";
  // Signals through the newly opened handle; the callback fires only if this is the same event the
  // wait was armed with.
  SetEvent(other.get());
  EXPECT_TRUE(fired.waitFor(1));
}

TEST_F(ObjectFolder, NoFileOutlivesTheLastHoldingProcess) {
  ASSERT_FALSE(concurrenttest::kEventProbe.empty());
  testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", folder());
  const std::string& probe = concurrenttest::kEventProbe;
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool killed;  // else it exits by itself
  } cases[] = {
      {"exits with a listener and a pool wait armed and firing", {"exit-armed", "armed"}, false},
      {"killed holding a set event", {"hold-event", "event", "set"}, true},
      {"killed owning a mutex", {"hold-mutex", "mutex", "own"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{probe};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testsupport::LineProcess holder(argv);
    ASSERT_EQ(holder.readLine(), "ready") << c.label;
    if (c.killed) {
      // The process gets no chance to clean up, so its file must still be there until another
      // process uses the folder.
      holder.kill();
      EXPECT_EQ(holder.wait(), -1) << c.label;
      EXPECT_FALSE(std::filesystem::is_empty(folder())) << c.label << ": a crash removes nothing";
      // The next process to use the folder, for any name.
      const testsupport::ProcessResult next = testsupport::runProcess({probe, "create", "other"});
      // The name "other" matches neither killed object, so the emptied folder shows a sweep of the
      // whole folder and not just the reuse of one name.
      EXPECT_EQ(next.out, "created\n") << c.label;
    } else {
      EXPECT_EQ(holder.wait(), 0) << c.label;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder())) << c.label;
  }
}

TEST_F(ObjectFolder, ASweepRemovesOnlyObjectFilesNobodyHolds) {
  testsupport::EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR", folder());
  // Made by hand, because the text file must be in the folder before any object is created there.
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  testsupport::writeFile(folder() + "/notes.txt", std::string(4096, '\0'));
  testsupport::LineProcess holder({concurrenttest::kEventProbe, "hold-event", "held"});
  ASSERT_EQ(holder.readLine(), "ready");
  const testsupport::ProcessResult next =
      testsupport::runProcess({concurrenttest::kEventProbe, "create", "other"});
  EXPECT_EQ(next.out, "created\n");
  EXPECT_TRUE(std::filesystem::exists(folder() + "/held")) << "a live object stays";
  EXPECT_TRUE(std::filesystem::exists(folder() + "/notes.txt")) << "what is no object stays";
  holder.closeInput();
  EXPECT_EQ(holder.wait(), 0);
  // The held file goes with its own holder's orderly exit, not with the sweep before.
  EXPECT_FALSE(std::filesystem::exists(folder() + "/held"));
}

// Runs `script` in a process with a /tmp of its own, where "someone else"
// got the fixed name in the shared temporary folder first. The probe is
// carried over into that /tmp, since the build may lie below the old one.
testsupport::ProcessResult runWithSquattedTemp(const std::string& script) {
  const std::string prepare =
      "exec 3< \"$1\" || exit 100\n"
      "mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 100\n"
      "cat <&3 > /tmp/event_probe && chmod 0755 /tmp/event_probe || exit 100\n"
      "exec 3<&- && set -- /tmp/event_probe\n"
      "mkdir -m 0777 /tmp/domainsvc-objects-$(id -u) || exit 100\n"
      "mkdir /tmp/home && export HOME=/tmp/home || exit 100\n"
      "unset XDG_RUNTIME_DIR DOMAINSVC_OBJECT_DIR DOMAINSVC_TEST_OWN_FOLDERS\n";
  return testsupport::runWithPrivateMounts(prepare + script, {concurrenttest::kEventProbe});
}

// An empty XDG_RUNTIME_DIR (or DOMAINSVC_OBJECT_DIR) names no folder, as an
// unset one; a HOME that is no absolute path gives way to the user's home
// in the user database (covered here by a private one).
TEST_F(ObjectFolder, WithoutARuntimeFolderObjectsLiveInAPrivateFolderBelowHome) {
  ASSERT_FALSE(concurrenttest::kEventProbe.empty());
  const struct {
    const char* row;
    const char* setup;  // sets $folder, where the objects must live
  } rows[] = {
      {"unset", "folder=\"$HOME/.cache/domainsvc-objects-$(uname -n)\"\n"},
      {"empty", "export XDG_RUNTIME_DIR=\n"
                "folder=\"$HOME/.cache/domainsvc-objects-$(uname -n)\"\n"},
      {"an empty DOMAINSVC_OBJECT_DIR too",
       "export XDG_RUNTIME_DIR= DOMAINSVC_OBJECT_DIR=\n"
       "folder=\"$HOME/.cache/domainsvc-objects-$(uname -n)\"\n"},
      {"a relative HOME",
       "home=$(getent passwd \"$(id -u)\" | cut -d: -f6) && [ -d \"$home\" ] || exit 100\n"
       "mount -t tmpfs -o mode=0700 tmpfs \"$home\" || exit 100\n"
       "mkdir /tmp/work && cd /tmp/work && export HOME=relative-home || exit 100\n"
       "folder=\"$home/.cache/domainsvc-objects-$(uname -n)\"\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    // Two processes meet on one event; the folder is private and left
    // empty, and nothing is made below the working folder.
    const testsupport::ProcessResult result = runWithSquattedTemp(
        std::string(r.setup) +
        "\"$1\" wait meeting > /tmp/waited &\n"
        "i=0; until grep -q ready /tmp/waited || [ $i -ge 400 ]; do sleep 0.05; i=$((i+1)); done\n"
        "\"$1\" signal meeting; wait; cat /tmp/waited\n"
        "stat -c %a \"$folder\"; ls -A \"$folder\" | wc -l\n"
        "[ ! -e relative-home ] || echo \"made below the working folder\"\n");
    ASSERT_NE(result.exitCode, 100) << "no private /tmp or home could be made: " << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "ready\nreleased\n700\n0\n") << result.err;
  }
}

TEST_F(ObjectFolder, AFullFileSystemFailsTheCreationAndNothingElse) {
  ASSERT_FALSE(concurrenttest::kEventProbe.empty());
  // The mount is limited to 64k, or 16 blocks of 4096 bytes. dd writes until nothing more fits,
  // and its own failure is expected and ignored. The echo reports the probe's exit code, so a
  // probe killed by a signal would not show "exit 0".
  const std::string script =
      "mkdir -p \"$1\" && mount -t tmpfs -o size=64k,mode=0700 tmpfs \"$1\" || exit 100\n"
      "dd if=/dev/zero of=\"$1/filler\" bs=4096 2>/dev/null\n"
      "DOMAINSVC_OBJECT_DIR=\"$1\" \"$2\" create full; echo \"exit $?\"";
  const testsupport::ProcessResult result =
      testsupport::runWithPrivateMounts(script, {folder(), concurrenttest::kEventProbe});
  ASSERT_NE(result.exitCode, 100) << "no tmpfs could be mounted: " << result.err;
  EXPECT_EQ(result.out, "failed 112\nexit 0\n") << "ERROR_DISK_FULL, and the process lives";
}

}  // namespace
