// The registry's hives as SQLite databases, and the key handles that name
// keys in them. Internal to posix/: the Windows-shaped calls of
// registry.h are built on this. Key paths and handles are in
// registry_keys.cpp; the SQLite wrapper, the schema, the writers'
// transaction and the key lookup in registry_database.cpp; the reading
// queries in registry.cpp and the writing ones in registry_write.cpp;
// which file holds a hive is registry_hive_file.h, how writers take turns
// and replace it registry_hive_writer.h, the connections a thread keeps
// registry_kept_readers.h.
//
// A hive file holds two tables. A key is a row of registry_keys: its
// parent's id (0 for the hive's root, which has no row), its full path
// folded to ASCII lower case (the unique lookup key) and its name as first
// spelled. A value is a row of registry_values: its key's id, its name
// folded and as first spelled, its type and its bytes. Names and paths are
// UTF-16LE blobs, so that any text Windows accepts is kept unit for unit.
// The file's application id marks it as a hive: a writer never adds these
// tables to another program's database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/posix/internal/kernel_object.h"
#include "platform/win32/posix/internal/registry_hive_file.h"
#include "platform/win32/posix/internal/registry_hive_writer.h"
#include "platform/win32/posix/registry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace win32posix {
namespace registry {

using Name = std::u16string;
// A key's path below its hive's root, one name per level.
using KeyPath = std::vector<Name>;

// ASCII letters to lower case, every other unit unchanged.
Name folded(const Name& name);

// Splits a subkey text at "\" (null or empty: no levels). Runs of "\"
// separate like one, and trailing ones are dropped; a leading "\" fails
// with ERROR_BAD_PATHNAME.
LSTATUS splitPath(LPCWSTR subKey, KeyPath* path);

// `path` as seen in the view `access` selects: in the machine hive, the
// 32-bit view of "Software" is "Software\Wow6432Node". The default view is
// the 32-bit one. Fails with ERROR_INVALID_PARAMETER for both view flags.
LSTATUS applyView(const Hive& hive, REGSAM access, KeyPath* path);

// What a key handle names: its hive, its path there (views already
// applied) and the rights it was opened with.
struct KeyRef {
  Hive hive;
  KeyPath path;
  REGSAM rights = 0;
  bool allows(REGSAM wanted) const { return (rights & wanted) == wanted; }
};

// The object behind a key handle.
class Key : public KernelObject {
 public:
  explicit Key(KeyRef ref) : ref_(std::move(ref)) {}
  const KeyRef& ref() const { return ref_; }

 private:
  KeyRef ref_;
};

// True for HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, which are no objects.
bool isPredefined(HKEY handle);

// What `handle` names: an open key, or a predefined root with every right.
// False for a handle that is neither.
bool resolveHandle(HKEY handle, KeyRef* ref);

// The rights a REGSAM grants, with generic rights mapped and view flags
// dropped.
REGSAM grantedRights(REGSAM samDesired);

// A new handle for `path` in `hive`, with the rights `samDesired` grants.
HKEY newKeyHandle(const Hive& hive, KeyPath path, REGSAM samDesired);

// Resolves `handle`, then `subKey` below it in the view `samDesired`
// selects: the key a call names.
LSTATUS resolveSubKey(HKEY handle, LPCWSTR subKey, REGSAM samDesired, KeyRef* ref);

// A value as stored.
struct Value {
  Name name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// One SQLite connection to a hive, on an image of the hive file in memory:
// SQLite never opens a hive's file, nor any file beside it (a journal, a
// write-ahead log), so nothing but the file the hive's checks passed is
// ever read. A writer's is closed when it goes; a reader's is kept by the
// thread for the next read of the same hive file, since opening one reads
// the whole schema again, most of a read's cost. A kept connection serves
// only while the path still names the file it was read from.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Read-only, never waiting for a writer. Any failure (no file, a file
  // refused, not a database) is ERROR_FILE_NOT_FOUND: to a reader the hive
  // holds nothing.
  LSTATUS openForReading(const Hive& hive);
  // Closes a reader's kept connection after a failed read, so that the
  // next read starts afresh.
  void discard();
  // For writing, creating the file and its folder and the tables when
  // missing, and holding the hive's write lock until the connection goes.
  // ERROR_ACCESS_DENIED when that is not allowed, ERROR_BADDB for a
  // damaged file, ERROR_BUSY when another writer holds it for long.
  LSTATUS openForWriting(const Hive& hive);
  // A writer's committed changes into the hive file, which is replaced
  // whole; nothing is written when nothing changed. The failures of
  // HiveWriteLock::replace.
  LSTATUS publish();

  sqlite3* db() const { return db_; }
  // A reader's connection the thread keeps.
  bool kept() const { return kept_; }

 private:
  // Creates the tables in a new file; refuses a database that is not a
  // hive.
  LSTATUS prepareHive();

  sqlite3* db_ = nullptr;
  bool kept_ = false;
  std::unique_ptr<HiveWriteLock> lock_;  // a writer's
  std::string hiveFile_;                 // a writer's
  bool changed_ = false;                 // by a writer, beyond its rows
};

// A prepared statement, finalised when it goes; on a kept reader's
// connection prepared once and kept with it for the next reads. Blobs are
// bound as UTF-16LE for names.
class Statement {
 public:
  Statement(const Connection& connection, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  void bindName(int index, const Name& name);
  void bindBytes(int index, const std::vector<BYTE>& bytes);
  void bindInt(int index, int64_t value);
  // The SQLite result of one step (SQLITE_ROW, SQLITE_DONE or an error).
  int step();
  Name columnName(int index) const;
  std::vector<BYTE> columnBytes(int index) const;
  int64_t columnInt(int index) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
  bool kept_ = false;
};

// The joined, folded form of a path: the lookup key of registry_keys.
Name pathKey(const KeyPath& path);

// The id of the key at `path` (0 for the root): ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND when there is no such key, ERROR_CANTREAD when the
// hive cannot be read (damaged, foreign, locked too long).
LSTATUS findKey(const Connection& connection, const KeyPath& path, int64_t* id);

// Opens the hive for reading and finds the key. A hive that cannot be read
// is ERROR_FILE_NOT_FOUND; a readable hive without the key is `missingKey`.
LSTATUS openKeyForReading(const Hive& hive, const KeyPath& path, LSTATUS missingKey,
                          Connection* connection, int64_t* id);

}  // namespace registry
}  // namespace win32posix
