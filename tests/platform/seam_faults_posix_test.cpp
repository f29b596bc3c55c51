// Faults injected at the seam: the POSIX layer's system and SQLite calls
// replaced, one at a time, by ones that fail as a full disk, a failing
// device, a lock holder or a signal would, and what the callers above must
// still see.
#include <linux/futex.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/domain_config_base.h"
#include "platform/handles/scoped_handle.h"
#include "platform/events/event_listener.h"
#include "platform/win32/posix/internal/system_calls.h"
#include "tests/platform/registry_values.h"
#include "tests/support/environment_override.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/scoped_fd.h"
#include "tests/support/temp_dir.h"

namespace {

using registrytest::query;
using registrytest::setText;
using registrytest::textBytes;
using win32posix::ScopedSystemCall;

// What the replacement functions share with the row that installed them.
// They are plain functions, as the table holds; each row sets these first.
struct Injection {
  std::atomic<ino_t> inode{0};        // the file whose reads fail (0: none)
  std::atomic<int> skip{0};           // calls due a fault to pass first
  std::atomic<int> remaining{0};      // faults still to give
  std::atomic<int> given{0};          // faults given so far
  std::atomic<int> code{0};           // the SQLite result to give
  std::atomic<const char*> sql{""};   // the statement that fails, by its start
};
Injection injection;

void arm(int faults, int code = 0, const char* sql = "", int skip = 0) {
  injection.inode = 0;
  injection.skip = skip;
  injection.remaining = faults;
  injection.given = 0;
  injection.code = code;
  injection.sql = sql;
}

// True (and one fault fewer) when a fault is due.
bool takeFault() {
  int passing = injection.skip.load();
  while (passing > 0)
    if (injection.skip.compare_exchange_weak(passing, passing - 1)) return false;
  int left = injection.remaining.load();
  while (left > 0)
    if (injection.remaining.compare_exchange_weak(left, left - 1)) {
      ++injection.given;
      return true;
    }
  return false;
}

bool isTarget(int fd) {
  struct stat facts {};
  return injection.inode != 0 && fstat(fd, &facts) == 0 && facts.st_ino == injection.inode;
}

ssize_t realRead(int fd, void* out, size_t size) {
  return win32posix::originalSystemCall("read", &realRead)(fd, out, size);
}

// The target's first read gives 100 bytes; the next fails as a device does.
ssize_t readFailingPartWay(int fd, void* out, size_t size) {
  if (!isTarget(fd)) return realRead(fd, out, size);
  if (injection.given == 0 && injection.remaining > 1) {
    --injection.remaining;
    ++injection.given;
    return realRead(fd, out, size < 100 ? size : 100);
  }
  if (takeFault()) {
    errno = EIO;
    return -1;
  }
  return realRead(fd, out, size);
}

// Every read of the target gives at most 7 bytes: short, never the end.
ssize_t readInDribbles(int fd, void* out, size_t size) {
  if (!isTarget(fd)) return realRead(fd, out, size);
  ++injection.given;
  return realRead(fd, out, size < 7 ? size : 7);
}

// The target's first read is interrupted by a signal before any byte.
ssize_t readInterruptedOnce(int fd, void* out, size_t size) {
  if (isTarget(fd) && takeFault()) {
    errno = EINTR;
    return -1;
  }
  return realRead(fd, out, size);
}

bool sqlIsTarget(const char* sql) {
  const char* start = injection.sql.load();
  return sql != nullptr && std::strncmp(sql, start, std::strlen(start)) == 0;
}

int stepFailing(sqlite3_stmt* statement) {
  if (sqlIsTarget(sqlite3_sql(statement)) && takeFault()) return injection.code;
  return win32posix::originalSystemCall("sqlite3_step", &stepFailing)(statement);
}

int execFailing(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**),
                void* context, char** error) {
  if (sqlIsTarget(sql) && takeFault()) return injection.code;
  return win32posix::originalSystemCall("sqlite3_exec", &execFailing)(db, sql, callback, context,
                                                                      error);
}

// ---- documents ----

const std::string kOld = R"({"services": [{"name": "old", "host": "old.test"}]})";

// A document longer than every buffer on the way (about 40 KB), whose last
// service only a whole read reaches.
std::string longDocument() {
  std::string text = R"({"services": [)";
  for (int i = 0; i < 800; ++i)
    text += R"({"name": "service)" + std::to_string(i) + R"(", "host": "h.test"},)";
  return text + R"({"name": "last", "host": "last.test"}]})";
}

class FileSource : public kdms::KDomainConfigBase {
 public:
  FileSource() : KDomainConfigBase(nullptr) { parseConfigText(kOld); }
  bool init() override { return true; }
  std::string className() const override { return "FileSource"; }
  bool holds(const std::string& name) const { return configData().count(name) != 0; }
};

struct DocumentLoad {
  bool loaded;
  bool holdsOld;
  bool holdsLast;
  bool holdsLastAfterCheck;  // once the faults are gone, after a follow-up's check
};

// Loads the long document into a source holding kOld, with the reads of
// that file going through `read` and `faults` faults armed.
DocumentLoad loadWith(ssize_t (*read)(int, void*, size_t), int faults) {
  testsupport::TempDir dir;
  const std::string path = dir.file("domain.cfg");
  testsupport::writeFile(path, longDocument());
  struct stat facts {};
  EXPECT_EQ(stat(path.c_str(), &facts), 0);
  FileSource source;
  arm(faults);
  injection.inode = facts.st_ino;
  DocumentLoad load{};
  {
    ScopedSystemCall fault("read", read);
    EXPECT_TRUE(fault.ok());
    load.loaded = source.loadConfigFile(path, false);
  }
  injection.inode = 0;
  EXPECT_GT(injection.given.load(), 0) << "the fault was never given: the file was not read "
                                          "through the table";
  load.holdsOld = source.holds("old");
  load.holdsLast = source.holds("last");
  source.reloadIfMoved();
  load.holdsLastAfterCheck = source.holds("last");
  return load;
}

void readErrorPartWay() {
  const DocumentLoad load = loadWith(readFailingPartWay, 2);
  EXPECT_FALSE(load.loaded) << "a file whose read failed is refused whole";
  EXPECT_TRUE(load.holdsOld) << "the loaded document stays";
  EXPECT_FALSE(load.holdsLast);
  EXPECT_TRUE(load.holdsLastAfterCheck) << "a check reads a file whose last read failed again";
}

void shortReads() {
  const DocumentLoad load = loadWith(readInDribbles, 0);
  EXPECT_TRUE(load.loaded) << "short reads are no end of the file";
  EXPECT_TRUE(load.holdsLast);
}

void readInterrupted() {
  const DocumentLoad load = loadWith(readInterruptedOnce, 1);
  EXPECT_TRUE(load.loaded) << "an interrupted read is tried again";
  EXPECT_TRUE(load.holdsLast);
}

// ---- registry writes ----

const WString kKey = WIDE("Software\\Veltrano\\SeamFaults");

// Writes "old", then tries "new" through an open key with the fault armed
// on the `skip`+1st call that runs `sql`: the write answers `expected`, and
// "old" still reads. Opening a hive to write checks its tables in a
// transaction of its own (one BEGIN and COMMIT before the value's).
void valueWriteFails(int code, const char* sql, int skip, LSTATUS expected) {
  testsupport::RegistrySandbox sandbox;
  ASSERT_EQ(setText(HKEY_CURRENT_USER, kKey, WIDE("v"), WIDE("old")), ERROR_SUCCESS);
  kdms::RegKey key;
  ASSERT_EQ(key.open(HKEY_CURRENT_USER, kKey.c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
  const registrytest::Bytes data = textBytes(WIDE("new"));
  arm(1, code, sql, skip);
  LSTATUS written = ERROR_SUCCESS;
  {
    ScopedSystemCall step("sqlite3_step", stepFailing);
    ScopedSystemCall exec("sqlite3_exec", execFailing);
    ASSERT_TRUE(step.ok() && exec.ok());
    written = RegSetValueExW(key.get(), WIDE("v"), 0, REG_SZ, data.data(),
                             static_cast<DWORD>(data.size()));
  }
  EXPECT_EQ(injection.given.load(), 1) << "the fault was never given";
  EXPECT_EQ(written, expected);
  const registrytest::Read read = query(HKEY_CURRENT_USER, kKey, WIDE("v"));
  EXPECT_EQ(read.status, ERROR_SUCCESS);
  EXPECT_EQ(read.data, textBytes(WIDE("old"))) << "the old value still reads";
}

// ---- named objects ----

// Every allocation of an object file finds the disk full.
int fallocateOnFullDisk(int fd, off_t offset, off_t size) {
  if (takeFault()) return ENOSPC;
  return win32posix::originalSystemCall("posix_fallocate", &fallocateOnFullDisk)(fd, offset, size);
}

// The first lock call is interrupted by a signal.
int flockInterruptedOnce(int fd, int operation) {
  if (takeFault()) {
    errno = EINTR;
    return -1;
  }
  return win32posix::originalSystemCall("flock", &flockInterruptedOnce)(fd, operation);
}

// The first sleeping wait on a named object (a shared futex, where the
// pool's own words are private) is interrupted by a signal.
long futexWaitInterruptedOnce(uint32_t* word, int operation, uint32_t value,
                              const timespec* timeout) {
  if (operation == FUTEX_WAIT && takeFault()) {
    errno = EINTR;
    return -1;
  }
  return win32posix::originalSystemCall("futex", &futexWaitInterruptedOnce)(word, operation,
                                                                            value, timeout);
}

// The thread pool's next sleep on its waits is interrupted by a signal.
long futexWaitvInterruptedOnce(struct futex_waitv* entries, unsigned count, unsigned flags,
                               const timespec* timeout, clockid_t clock) {
  if (takeFault()) {
    errno = EINTR;
    return -1;
  }
  return win32posix::originalSystemCall("futex_waitv", &futexWaitvInterruptedOnce)(
      entries, count, flags, timeout, clock);
}

// The listing of the objects folder finds no descriptor left.
DIR* fdopendirOutOfDescriptors(int fd) {
  if (takeFault()) {
    errno = EMFILE;
    return nullptr;
  }
  return win32posix::originalSystemCall("fdopendir", &fdopendirOutOfDescriptors)(fd);
}

// Waits with a generous deadline until `done` says so; false at the
// deadline.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string objectName(const char* what) {
  return std::string("Local\\seam-faults-") + what + "-" + std::to_string(getpid());
}

// Creating the object while the disk is full fails with ERROR_DISK_FULL
// and leaves nothing behind: once there is room, the name is created anew.
void createOnFullDisk(const std::function<HANDLE(const std::string&)>& create) {
  const std::string name = objectName("full");
  arm(1000);
  {
    ScopedSystemCall fault("posix_fallocate", fallocateOnFullDisk);
    ASSERT_TRUE(fault.ok());
    SetLastError(0);
    kdms::ScopedHandle refused(create(name));
    EXPECT_EQ(refused.get(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  }
  EXPECT_GT(injection.given.load(), 0) << "the object file was never allocated through the table";
  SetLastError(0);
  kdms::ScopedHandle made(create(name));
  EXPECT_NE(made.get(), nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS) << "a half-made object was left behind";
}

void eventOnFullDisk() {
  createOnFullDisk(
      [](const std::string& name) { return CreateEventA(nullptr, TRUE, FALSE, name.c_str()); });
}

void mutexOnFullDisk() {
  createOnFullDisk(
      [](const std::string& name) { return CreateMutexA(nullptr, FALSE, name.c_str()); });
}

void lockInterrupted() {
  arm(1);
  ScopedSystemCall fault("flock", flockInterruptedOnce);
  ASSERT_TRUE(fault.ok());
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, objectName("flock").c_str()));
  EXPECT_EQ(injection.given.load(), 1) << "no lock was taken through the table";
  EXPECT_NE(event.get(), nullptr) << "an interrupted lock is taken again";
}

// A wait whose sleep is interrupted goes on sleeping until the event is
// set: it neither fails nor returns as if the event were set.
void waitInterrupted() {
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, objectName("futex").c_str()));
  ASSERT_NE(event.get(), nullptr);
  arm(1);
  ScopedSystemCall fault("futex", futexWaitInterruptedOnce);
  ASSERT_TRUE(fault.ok());
  std::atomic<bool> set{false};
  std::thread setter([&] {
    eventually([] { return injection.given > 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    set = true;
    SetEvent(event.get());
  });
  const DWORD waited = WaitForSingleObject(event.get(), 30000);
  const bool wasSet = set;
  setter.join();
  EXPECT_EQ(injection.given.load(), 1) << "the wait never slept through the table";
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_TRUE(wasSet) << "the wait returned before the event was set";
}

// Sets the named event as a writer does; true once a listener's callback
// has counted a call.
bool signalReaches(const std::string& name, const std::atomic<int>& calls) {
  kdms::ScopedHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()));
  if (!event || !SetEvent(event.get())) return false;
  return eventually([&calls] { return calls > 0; });
}

// A listener that cannot make its event on a full disk does not start and
// loses nothing: with room again it starts, and a signal reaches it.
void listenerOnFullDisk() {
  const std::string name = objectName("listener");
  std::atomic<int> calls{0};
  kdms::KEventListener listener(name);
  listener.addCallback([&calls] { ++calls; });
  arm(1000);
  {
    ScopedSystemCall fault("posix_fallocate", fallocateOnFullDisk);
    ASSERT_TRUE(fault.ok());
    EXPECT_FALSE(listener.start());
  }
  EXPECT_GT(injection.given.load(), 0) << "the listener's event was never allocated";
  ASSERT_TRUE(listener.start()) << "a listener refused on a full disk starts once there is room";
  EXPECT_TRUE(signalReaches(name, calls)) << "the signal never reached the listener";
  listener.stop();
}

// A pool whose sleep on its waits is interrupted sleeps again: a listener
// armed meanwhile still runs at the signal.
void poolSleepInterrupted() {
  const std::string name = objectName("pool");
  std::atomic<int> calls{0};
  kdms::KEventListener listener(name);
  listener.addCallback([&calls] { ++calls; });
  arm(1);
  ScopedSystemCall fault("futex_waitv", futexWaitvInterruptedOnce);
  ASSERT_TRUE(fault.ok());
  ASSERT_TRUE(listener.start());
  EXPECT_TRUE(eventually([] { return injection.given == 1; }))
      << "the pool never slept through the table";
  EXPECT_TRUE(signalReaches(name, calls)) << "the signal never reached the listener";
  listener.stop();
}

// The descriptors this process holds open.
size_t openDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A new objects folder that cannot be listed for the objects nobody holds
// any more is left as it is: the object is made all the same, and nothing
// of the failed listing stays open. The folder's lock lasts as long as
// any descriptor of the folder's opening, so one left open would keep
// every later object of the folder waiting.
void sweepCannotList() {
  testsupport::TempDir dir;
  const std::string objects = dir.file("objects");
  testsupport::EnvironmentOverride folder("DOMAINSVC_OBJECT_DIR", objects);
  const size_t before = openDescriptors();
  arm(1);
  ScopedSystemCall fault("fdopendir", fdopendirOutOfDescriptors);
  ASSERT_TRUE(fault.ok());
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, objectName("sweep").c_str()));
  EXPECT_NE(event.get(), nullptr) << "an object was refused for a folder that could not be listed";
  EXPECT_EQ(injection.given.load(), 1) << "the folder was never listed through the table";
  bool unlocked;
  {
    const testsupport::ScopedFd probe(::open(objects.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    unlocked = probe && flock(probe.get(), LOCK_EX | LOCK_NB) == 0;
  }
  EXPECT_TRUE(unlocked) << "the folder stayed locked after its listing failed";
  if (!unlocked) {
    (void)event.release();  // its close would wait for the lock for good
    return;
  }
  event.reset();
  EXPECT_EQ(openDescriptors(), before) << "a descriptor of the failed listing stayed open";
}

// ---- the table ----

struct FaultRow {
  const char* fault;
  std::function<void()> check;
};

TEST(SeamFaults, EachFaultLeavesWhatCallersSeeIntact) {
  const FaultRow rows[] = {
      {"a document's read fails part way (EIO)", readErrorPartWay},
      {"a document arrives in short reads", shortReads},
      {"a document's read is interrupted (EINTR)", readInterrupted},
      {"the disk is full as the value is stored (SQLITE_FULL)",
       [] {
         valueWriteFails(SQLITE_FULL, "INSERT INTO registry_values", 0, ERROR_DISK_FULL);
       }},
      {"the disk is full at the commit (SQLITE_FULL)",
       [] { valueWriteFails(SQLITE_FULL, "COMMIT", 1, ERROR_DISK_FULL); }},
      {"another writer holds the hive at the start (SQLITE_BUSY)",
       [] { valueWriteFails(SQLITE_BUSY, "BEGIN IMMEDIATE", 1, ERROR_BUSY); }},
      {"another writer holds the hive at the commit (SQLITE_BUSY)",
       [] { valueWriteFails(SQLITE_BUSY, "COMMIT", 1, ERROR_BUSY); }},
      {"the value's statement finds the hive busy (SQLITE_BUSY)",
       [] {
         valueWriteFails(SQLITE_BUSY, "INSERT INTO registry_values", 0, ERROR_BUSY);
       }},
      {"the disk is full as a named event is created (ENOSPC)", eventOnFullDisk},
      {"the disk is full as a named mutex is created (ENOSPC)", mutexOnFullDisk},
      {"the disk is full as a listener starts (ENOSPC)", listenerOnFullDisk},
      {"the objects folder's lock is interrupted (EINTR)", lockInterrupted},
      {"a new objects folder cannot be listed (EMFILE)", sweepCannotList},
      {"an event wait's sleep is interrupted (EINTR)", waitInterrupted},
      {"the thread pool's sleep on its waits is interrupted (EINTR)", poolSleepInterrupted},
  };
  for (const FaultRow& row : rows) {
    SCOPED_TRACE(row.fault);
    row.check();
    win32posix::restoreSystemCalls();
  }
}

// The table itself: a name and a type must both match, and a restore puts
// the system's own call back.
TEST(SeamFaults, TheTableReplacesByNameAndTypeAndRestores) {
  EXPECT_FALSE(win32posix::setSystemCall("no_such_call", readInDribbles));
  EXPECT_FALSE(win32posix::setSystemCall("close", readInDribbles)) << "another call's type";
  ASSERT_TRUE(win32posix::setSystemCall("read", readInterruptedOnce));
  EXPECT_EQ(win32posix::sys::entry(win32posix::sys::Call::read).current.load(),
            reinterpret_cast<win32posix::sys::AnyCall>(readInterruptedOnce));
  win32posix::restoreSystemCalls();
  EXPECT_EQ(win32posix::sys::entry(win32posix::sys::Call::read).current.load(),
            win32posix::originalSystemCall("read"));
}

}  // namespace
