// Faults injected at the seam: the POSIX layer's system and SQLite calls
// replaced, one at a time, by ones that fail as a full disk, a failing
// device, a lock holder or a signal would, and what the callers above must
// still see.
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "core/domain_config_base.h"
#include "platform/win32/posix/system_calls.h"
#include "tests/platform/registry_values.h"
#include "tests/support/registry_sandbox.h"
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
  return load;
}

void readErrorPartWay() {
  const DocumentLoad load = loadWith(readFailingPartWay, 2);
  EXPECT_FALSE(load.loaded) << "a file whose read failed is refused whole";
  EXPECT_TRUE(load.holdsOld) << "the loaded document stays";
  EXPECT_FALSE(load.holdsLast);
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
