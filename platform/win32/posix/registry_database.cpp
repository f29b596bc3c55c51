#include "platform/win32/posix/internal/registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/registry_kept_readers.h"
#include "platform/win32/posix/internal/system_calls.h"

namespace win32posix {
namespace registry {
namespace {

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

void putUnit(std::string* bytes, char16_t unit) {
  bytes->push_back(static_cast<char>(unit & 0xff));
  bytes->push_back(static_cast<char>(unit >> 8));
}

// A connection on a memory image of a hive: `image` (from sqlite3_malloc64,
// `size` bytes, null for none) is the connection's from here on, and freed
// with it. `flags` are sqlite3_deserialize's.
sqlite3* openImage(unsigned char* image, size_t size, unsigned flags) {
  sqlite3* db = nullptr;
  if (sys::sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    sqlite3_free(image);
    return nullptr;
  }
  if (image != nullptr &&
      sqlite3_deserialize(db, "main", image, static_cast<sqlite3_int64>(size),
                          static_cast<sqlite3_int64>(size),
                          flags | SQLITE_DESERIALIZE_FREEONCLOSE) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

// The whole of a checked hive file, for openImage; false when it cannot be
// read or asks for a write-ahead log. An empty file gives no image.
bool readImage(int fd, const struct stat& facts, unsigned char** image, size_t* size) {
  *image = nullptr;
  *size = static_cast<size_t>(facts.st_size);
  if (*size == 0) return true;
  *image = static_cast<unsigned char*>(sqlite3_malloc64(*size));
  if (*image != nullptr && readWhole(fd, *image, *size) &&
      !asksForWriteAheadLog(*image, *size))
    return true;
  sqlite3_free(*image);
  *image = nullptr;
  return false;
}

// The kept connection of a hive file that passes its checks, read afresh
// when the file is not the one it was read from; null for a hive that
// reads as missing.
sqlite3* findImage(const Hive& hive, const std::string& file, KeptReaders& kept) {
  struct stat facts {};
  const int fd = openCheckedHive(hive, file, O_RDONLY, 0, &facts);
  if (fd < 0) {
    kept.forget(file);
    return nullptr;
  }
  const FileIdentity identity = identityOf(fd, facts);
  sqlite3* db = kept.find(file, identity);
  if (db != nullptr) {
    sys::close(fd);
    return db;
  }
  unsigned char* image = nullptr;
  size_t size = 0;
  const bool read = readImage(fd, facts, &image, &size);
  sys::close(fd);
  // An empty file is a hive a writer is making for the first time.
  if (!read || image == nullptr) return nullptr;
  db = openImage(image, size, SQLITE_DESERIALIZE_READONLY);
  if (db != nullptr) kept.keep(file, identity, db);
  return db;
}

}  // namespace

Connection::Connection() = default;

Connection::~Connection() {
  if (db_ != nullptr && !kept_) sqlite3_close_v2(db_);
}

void Connection::discard() {
  if (db_ != nullptr && kept_) keptReaders().drop(db_);
  db_ = nullptr;
  kept_ = false;
}

LSTATUS Connection::openForReading(const Hive& hive) {
  const std::string file = hiveFile(hive);
  if (file.empty()) return status(ERROR_FILE_NOT_FOUND);
  KeptReaders& kept = keptReaders();
  if (kept.passed(file, &db_)) {
    kept_ = db_ != nullptr;
    return status(kept_ ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  }
  db_ = findImage(hive, file, kept);
  kept.pass(file, db_);
  kept_ = db_ != nullptr;
  return status(kept_ ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
}

LSTATUS Connection::openForWriting(const Hive& hive) {
  const std::string file = hiveFile(hive);
  if (file.empty()) return status(ERROR_ACCESS_DENIED);
  // A user's hive is that user's own, as on Windows; the machine's is read
  // by everyone.
  const mode_t fileMode = hive.machine ? 0644 : 0600;
  if (!makeFolderOf(file, hive.machine ? 0755 : 0700)) return status(ERROR_ACCESS_DENIED);
  hiveFile_ = file;
  lock_ = std::make_unique<HiveWriteLock>();
  const DWORD locked = lock_->take(hive, file, fileMode);
  if (locked != ERROR_SUCCESS) return status(locked);
  unsigned char* image = nullptr;
  size_t size = 0;
  if (!readImage(lock_->fd(), lock_->facts(), &image, &size)) return status(ERROR_BADDB);
  db_ = openImage(image, size, SQLITE_DESERIALIZE_RESIZEABLE);
  if (db_ == nullptr) return status(ERROR_BADDB);
  return prepareHive();
}

LSTATUS Connection::publish() {
  if (lock_ == nullptr || db_ == nullptr) return status(ERROR_CANTWRITE);
  if (!changed_ && sqlite3_total_changes(db_) == 0) return status(ERROR_SUCCESS);
  // A hive read from a file is written from SQLite's own image of it; a
  // new one (an in-memory database of SQLite's other kind) from a copy.
  sqlite3_int64 size = 0;
  unsigned char* copy = nullptr;
  const unsigned char* image = sqlite3_serialize(db_, "main", &size, SQLITE_SERIALIZE_NOCOPY);
  if (image == nullptr) image = copy = sqlite3_serialize(db_, "main", &size, 0);
  DWORD replaced = ERROR_CANTWRITE;
  if (image != nullptr && size > 0) replaced = lock_->replace(image, static_cast<size_t>(size));
  sqlite3_free(copy);
  if (replaced == ERROR_SUCCESS) {
    changed_ = false;
    // A pass of this thread reads its own write.
    keptReaders().forget(hiveFile_);
  }
  return status(replaced);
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
      changed_ = true;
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
  if (connection.db() == nullptr) return;
  if (connection.kept()) {
    statement_ = keptReaders().takeStatement(connection.db(), sql);
    kept_ = statement_ != nullptr;
    if (kept_) return;
  }
  if (sys::sqlite3_prepare_v2(connection.db(), sql, -1, &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    return;
  }
  kept_ = connection.kept() && keptReaders().keepStatement(connection.db(), sql, statement_);
}

Statement::~Statement() {
  if (kept_) {
    keptReaders().giveBack(statement_);
  } else {
    sqlite3_finalize(statement_);
  }
}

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
