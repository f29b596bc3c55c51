#include "platform/win32/posix/internal/registry_store.h"

#include <pwd.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "platform/text/ascii_case.h"
#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/system_calls.h"

namespace win32posix {
namespace registry {
namespace {

// Long enough to wait out a writer's commit, short enough that a reader
// never hangs on a store someone keeps locked.
constexpr int kReaderWaitMs = 200;
// Writers queue behind each other; a writer stuck for longer than this is
// taken as a fault.
constexpr int kWriterWaitMs = 5000;

constexpr intptr_t kCurrentUserRoot = static_cast<int32_t>(0x80000001u);
constexpr intptr_t kLocalMachineRoot = static_cast<int32_t>(0x80000002u);

// Generic rights, as Windows maps them for keys.
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

// Marks a database as a hive of ours ("DSVR").
constexpr int64_t kHiveMark = 0x44535652;

const char kSchema[] =
    "PRAGMA application_id = 1146312274;"
    "CREATE TABLE IF NOT EXISTS registry_keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " path BLOB NOT NULL UNIQUE,"
    " name BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS registry_keys_parent ON registry_keys(parent);"
    "CREATE TABLE IF NOT EXISTS registry_values("
    " key INTEGER NOT NULL,"
    " folded BLOB NOT NULL,"
    " name BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, folded));";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string homeOf(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384u);
  passwd entry;
  passwd* found = nullptr;
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::string();
  return found->pw_dir;
}

// The user's configuration folder: for the process's own user as the XDG
// rules give it, for anyone else the default below their home.
std::string configFolderOf(uid_t uid) {
  if (uid == geteuid()) {
    const std::string xdg = environment("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    const std::string home = environment("HOME");
    if (!home.empty() && home[0] == '/') return home + "/.config";
  }
  const std::string home = homeOf(uid);
  return home.empty() ? std::string() : home + "/.config";
}

// Creates the folders of `file` that are missing, each with `mode`.
bool makeFolderOf(const std::string& file, mode_t mode) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string folder = file.substr(0, slash);
  struct stat info;
  if (sys::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (!makeFolderOf(folder, mode)) return false;
  return sys::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

LSTATUS status(DWORD code) { return static_cast<LSTATUS>(code); }

LSTATUS writerError(int result) {
  switch (result & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return status(ERROR_ACCESS_DENIED);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return status(ERROR_BUSY);
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_ERROR:
    case SQLITE_SCHEMA:
      return status(ERROR_BADDB);
    case SQLITE_FULL:
      return status(ERROR_DISK_FULL);
    case SQLITE_NOMEM:
      return status(ERROR_NOT_ENOUGH_MEMORY);
    default:
      return status(ERROR_CANTWRITE);
  }
}

enum class HiveHeader { kUnreadable, kRollbackJournal, kWriteAheadLog };

// Which file a path named when it was looked at.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// Who may own a hive or its folder: root, the process's user and, for a
// user's hive, that user. A file of anyone else may have been planted to
// choose values (InstallRoot decides where modules are loaded from).
bool trustedOwner(const Hive& hive, uid_t owner) {
  return owner == 0 || owner == geteuid() || (!hive.machine && owner == hive.uid);
}

// The folder of a hive file: a folder itself, no link to one, of a trusted
// owner, and where no one else may replace a file. Others may add files to
// a shared folder with the sticky bit, but never replace ours: a hive's own
// checks then suffice.
bool hiveFolderIsSafe(const Hive& hive, const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string folder = slash == 0 ? std::string("/") : file.substr(0, slash);
  struct stat facts {};
  if (sys::lstat(folder.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) return false;
  if (!trustedOwner(hive, facts.st_uid)) return false;
  return (facts.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (facts.st_mode & S_ISVTX) != 0;
}

// A hive file as opened (never through a link): a plain file of a trusted
// owner that no one else may write.
bool hiveFileIsSafe(const Hive& hive, const struct stat& facts) {
  return S_ISREG(facts.st_mode) && trustedOwner(hive, facts.st_uid) &&
         (facts.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The file format's read and write versions (header bytes 18 and 19) are 2
// in a database that keeps a write-ahead log. A file this process cannot
// open is one SQLite could not open either; telling so here spares
// starting SQLite for a hive that does not exist. A hive that fails the
// checks above is unreadable too.
HiveHeader readHiveHeader(const Hive& hive, const std::string& file, FileIdentity* identity) {
  if (!hiveFolderIsSafe(hive, file)) return HiveHeader::kUnreadable;
  const int fd = sys::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return HiveHeader::kUnreadable;
  struct stat facts {};
  const bool known = sys::fstat(fd, &facts) == 0 && hiveFileIsSafe(hive, facts);
  unsigned char versions[2] = {0, 0};
  const ssize_t got = known ? sys::pread(fd, versions, sizeof versions, 18) : 0;
  sys::close(fd);
  if (!known) return HiveHeader::kUnreadable;
  identity->device = facts.st_dev;
  identity->inode = facts.st_ino;
  const bool writeAheadLog =
      got == static_cast<ssize_t>(sizeof versions) && (versions[0] == 2 || versions[1] == 2);
  return writeAheadLog ? HiveHeader::kWriteAheadLog : HiveHeader::kRollbackJournal;
}

// The read connections this thread keeps, one per hive file. Closed when
// the thread ends.
class KeptReaders {
 public:
  KeptReaders() = default;
  KeptReaders(const KeptReaders&) = delete;
  KeptReaders& operator=(const KeptReaders&) = delete;
  ~KeptReaders() {
    for (const Reader& reader : readers_) sqlite3_close_v2(reader.db);
  }

  // The connection kept for `file` when it was opened on the same file;
  // one opened on a file since replaced is closed.
  sqlite3* find(const std::string& file, const FileIdentity& identity) {
    for (size_t i = 0; i < readers_.size(); ++i) {
      if (readers_[i].file != file) continue;
      if (readers_[i].identity == identity) return readers_[i].db;
      close(i);
      return nullptr;
    }
    return nullptr;
  }
  void keep(const std::string& file, const FileIdentity& identity, sqlite3* db) {
    readers_.push_back(Reader{file, identity, db});
  }
  void forget(const std::string& file) {
    for (size_t i = 0; i < readers_.size(); ++i)
      if (readers_[i].file == file) return close(i);
  }
  void drop(sqlite3* db) {
    for (size_t i = 0; i < readers_.size(); ++i)
      if (readers_[i].db == db) return close(i);
  }

 private:
  struct Reader {
    std::string file;
    FileIdentity identity;
    sqlite3* db;
  };

  void close(size_t index) {
    sqlite3_close_v2(readers_[index].db);
    readers_.erase(readers_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  std::vector<Reader> readers_;
};

KeptReaders& keptReaders() {
  thread_local KeptReaders readers;
  return readers;
}

void putUnit(std::string* bytes, char16_t unit) {
  bytes->push_back(static_cast<char>(unit & 0xff));
  bytes->push_back(static_cast<char>(unit >> 8));
}

}  // namespace

std::string hiveFile(const Hive& hive) {
  const std::string dir = environment("DOMAINSVC_REGISTRY_DIR");
  const std::string name =
      hive.machine ? std::string("machine.db") : "user-" + std::to_string(hive.uid) + ".db";
  if (!dir.empty()) return dir + "/" + name;
  if (hive.machine) return "/var/lib/domainsvc/registry/" + name;
  const std::string config = configFolderOf(hive.uid);
  return config.empty() ? std::string() : config + "/domainsvc/registry/" + name;
}

Name folded(const Name& name) { return kdms::asciiLower(name); }

LSTATUS splitPath(LPCWSTR subKey, KeyPath* path) {
  path->clear();
  if (subKey == nullptr || subKey[0] == 0) return status(ERROR_SUCCESS);
  // A leading "\" would name a path from the registry's own root.
  if (subKey[0] == u'\\') return status(ERROR_BAD_PATHNAME);
  const Name text(subKey);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\\', start);
    if (end == Name::npos) end = text.size();
    if (end > start) path->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return status(ERROR_SUCCESS);
}

LSTATUS applyView(const Hive& hive, REGSAM access, KeyPath* path) {
  const bool want64 = (access & KEY_WOW64_64KEY) != 0;
  const bool want32 = (access & KEY_WOW64_32KEY) != 0;
  if (want64 && want32) return status(ERROR_INVALID_PARAMETER);
  if (!hive.machine || want64 || path->empty() || folded((*path)[0]) != u"software")
    return status(ERROR_SUCCESS);
  if (path->size() >= 2 && folded((*path)[1]) == u"wow6432node") return status(ERROR_SUCCESS);
  path->insert(path->begin() + 1, u"Wow6432Node");
  return status(ERROR_SUCCESS);
}

bool isPredefined(HKEY handle) {
  const intptr_t value = reinterpret_cast<intptr_t>(handle);
  return value == kCurrentUserRoot || value == kLocalMachineRoot;
}

bool resolveHandle(HKEY handle, KeyRef* ref) {
  const intptr_t value = reinterpret_cast<intptr_t>(handle);
  if (value == kCurrentUserRoot || value == kLocalMachineRoot) {
    ref->hive.machine = value == kLocalMachineRoot;
    ref->hive.uid = ref->hive.machine ? 0 : geteuid();
    ref->path.clear();
    ref->rights = KEY_ALL_ACCESS;
    return true;
  }
  const Key* key = handleAs<Key>(static_cast<HANDLE>(handle));
  if (key == nullptr) return false;
  *ref = key->ref();
  return true;
}

REGSAM grantedRights(REGSAM samDesired) {
  REGSAM rights = samDesired & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY | kGenericRead |
                                 kGenericWrite | kGenericAll | kMaximumAllowed);
  if (samDesired & kGenericRead) rights |= KEY_READ;
  if (samDesired & kGenericWrite) rights |= KEY_WRITE;
  if (samDesired & (kGenericAll | kMaximumAllowed)) rights |= KEY_ALL_ACCESS;
  return rights;
}

HKEY newKeyHandle(const Hive& hive, KeyPath path, REGSAM samDesired) {
  auto* key = new Key(KeyRef{hive, std::move(path), grantedRights(samDesired)});
  return static_cast<HKEY>(key->handle());
}

LSTATUS resolveSubKey(HKEY handle, LPCWSTR subKey, REGSAM samDesired, KeyRef* ref) {
  if (!resolveHandle(handle, ref)) return status(ERROR_INVALID_HANDLE);
  KeyPath below;
  LSTATUS result = splitPath(subKey, &below);
  if (result != status(ERROR_SUCCESS)) return result;
  ref->path.insert(ref->path.end(), below.begin(), below.end());
  ref->rights = grantedRights(samDesired);
  return applyView(ref->hive, samDesired, &ref->path);
}

Connection::~Connection() {
  if (db_ != nullptr && !kept_) sqlite3_close_v2(db_);
}

void Connection::discard() {
  if (db_ != nullptr && kept_) keptReaders().drop(db_);
  db_ = nullptr;
  kept_ = false;
}

// Hives keep SQLite's rollback journal rather than a write-ahead log: a
// reader then needs no more than read access to the hive file, where a
// write-ahead log would need a shared-memory file beside it that readers
// of another account (the machine's hive) may not create.
LSTATUS Connection::openForReading(const Hive& hive) {
  const std::string file = hiveFile(hive);
  if (file.empty()) return status(ERROR_FILE_NOT_FOUND);
  // A file whose header asks for a write-ahead log is none of ours, and
  // reading it would create the log and its shared-memory file beside it.
  FileIdentity identity;
  KeptReaders& kept = keptReaders();
  if (readHiveHeader(hive, file, &identity) != HiveHeader::kRollbackJournal) {
    kept.forget(file);
    return status(ERROR_FILE_NOT_FOUND);
  }
  db_ = kept.find(file, identity);
  if (db_ != nullptr) {
    kept_ = true;
    return status(ERROR_SUCCESS);
  }
  const int result = sys::sqlite3_open_v2(file.c_str(), &db_,
                                          SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (result != SQLITE_OK) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return status(ERROR_FILE_NOT_FOUND);
  }
  sqlite3_busy_timeout(db_, kReaderWaitMs);
  kept.keep(file, identity, db_);
  kept_ = true;
  return status(ERROR_SUCCESS);
}

LSTATUS Connection::openForWriting(const Hive& hive) {
  const std::string file = hiveFile(hive);
  if (file.empty()) return status(ERROR_ACCESS_DENIED);
  // A user's hive is that user's own, as on Windows; the machine's is read
  // by everyone.
  const mode_t fileMode = hive.machine ? 0644 : 0600;
  if (!makeFolderOf(file, hive.machine ? 0755 : 0700) || !hiveFolderIsSafe(hive, file))
    return status(ERROR_ACCESS_DENIED);
  // Created here, since SQLite would give the file its own default
  // permissions; a hive that fails its checks is never written.
  const int fd = sys::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, fileMode);
  if (fd < 0) return status(ERROR_ACCESS_DENIED);
  struct stat facts {};
  const bool safe = sys::fstat(fd, &facts) == 0 && hiveFileIsSafe(hive, facts);
  sys::close(fd);
  if (!safe) return status(ERROR_ACCESS_DENIED);
  int result = sys::sqlite3_open_v2(file.c_str(), &db_,
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (result != SQLITE_OK) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return writerError(result);
  }
  // SQLite quietly opens a file it may not write for reading only.
  if (sqlite3_db_readonly(db_, "main") != 0) return status(ERROR_ACCESS_DENIED);
  sqlite3_busy_timeout(db_, kWriterWaitMs);
  return prepareHive();
}

LSTATUS Connection::prepareHive() {
  int result = sys::sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return writerError(result);
  LSTATUS outcome = status(ERROR_SUCCESS);
  {
    Statement objects(*this, "SELECT count(*) FROM sqlite_master");
    Statement mark(*this, "PRAGMA application_id");
    if (objects.step() != SQLITE_ROW || mark.step() != SQLITE_ROW) {
      outcome = status(ERROR_BADDB);
    } else if (objects.columnInt(0) == 0) {
      result = sys::sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
      if (result != SQLITE_OK) outcome = writerError(result);
    } else if (mark.columnInt(0) != kHiveMark) {
      // Someone else's database: never add our tables to it.
      outcome = status(ERROR_BADDB);
    }
  }
  result = sys::sqlite3_exec(db_, outcome == status(ERROR_SUCCESS) ? "COMMIT" : "ROLLBACK",
                             nullptr, nullptr, nullptr);
  if (outcome == status(ERROR_SUCCESS) && result != SQLITE_OK) outcome = writerError(result);
  return outcome;
}

Statement::Statement(const Connection& connection, const char* sql) {
  if (connection.db() == nullptr ||
      sys::sqlite3_prepare_v2(connection.db(), sql, -1, &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::bindName(int index, const Name& name) {
  std::string bytes;
  bytes.reserve(name.size() * 2);
  for (char16_t unit : name) putUnit(&bytes, unit);
  // A zero-length blob, not NULL, for the empty name.
  sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                    SQLITE_TRANSIENT);
}

void Statement::bindBytes(int index, const std::vector<BYTE>& bytes) {
  static const BYTE kNothing = 0;
  sqlite3_bind_blob(statement_, index, bytes.empty() ? &kNothing : bytes.data(),
                    static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void Statement::bindInt(int index, int64_t value) {
  sqlite3_bind_int64(statement_, index, static_cast<sqlite3_int64>(value));
}

int Statement::step() {
  return statement_ != nullptr ? sys::sqlite3_step(statement_) : SQLITE_ERROR;
}

Name Statement::columnName(int index) const {
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement_, index));
  const int size = sqlite3_column_bytes(statement_, index);
  Name name;
  if (bytes == nullptr || size <= 0) return name;
  name.reserve(static_cast<size_t>(size) / 2);
  for (int at = 0; at + 1 < size; at += 2)
    name.push_back(static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8)));
  return name;
}

std::vector<BYTE> Statement::columnBytes(int index) const {
  const auto* bytes = static_cast<const BYTE*>(sqlite3_column_blob(statement_, index));
  const int size = sqlite3_column_bytes(statement_, index);
  if (bytes == nullptr || size <= 0) return std::vector<BYTE>();
  return std::vector<BYTE>(bytes, bytes + size);
}

int64_t Statement::columnInt(int index) const {
  return static_cast<int64_t>(sqlite3_column_int64(statement_, index));
}

Name pathKey(const KeyPath& path) {
  Name joined;
  for (const Name& level : path) {
    if (!joined.empty()) joined.push_back(u'\\');
    joined += folded(level);
  }
  return joined;
}

LSTATUS findKey(const Connection& connection, const KeyPath& path, int64_t* id) {
  Statement find(connection, path.empty() ? "SELECT 0 FROM registry_values WHERE 0"
                                          : "SELECT id FROM registry_keys WHERE path = ?1");
  // Prepared even for the root, so that a damaged or foreign file fails.
  if (!find.ok()) return status(ERROR_CANTREAD);
  if (path.empty()) {
    *id = 0;
    return status(ERROR_SUCCESS);
  }
  find.bindName(1, pathKey(path));
  switch (find.step()) {
    case SQLITE_ROW:
      *id = find.columnInt(0);
      return status(ERROR_SUCCESS);
    case SQLITE_DONE:
      return status(ERROR_FILE_NOT_FOUND);
    default:
      return status(ERROR_CANTREAD);
  }
}

LSTATUS openKeyForReading(const Hive& hive, const KeyPath& path, LSTATUS missingKey,
                          Connection* connection, int64_t* id) {
  if (connection->openForReading(hive) != status(ERROR_SUCCESS))
    return status(ERROR_FILE_NOT_FOUND);
  const LSTATUS found = findKey(*connection, path, id);
  if (found == status(ERROR_FILE_NOT_FOUND)) return missingKey;
  if (found == status(ERROR_SUCCESS)) return found;
  connection->discard();
  return status(ERROR_FILE_NOT_FOUND);
}

}  // namespace registry
}  // namespace win32posix
