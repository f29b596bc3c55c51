// The writing half of the registry, for domainctl and the tests. An object
// of its own: a module that only reads never links it.
#include <sqlite3.h>

#include <memory>
#include <vector>

#include "platform/win32/posix/error.h"
#include "platform/win32/posix/registry.h"
#include "platform/win32/posix/internal/registry_store.h"
#include "platform/win32/posix/internal/system_calls.h"

namespace reg = win32posix::registry;

namespace {

LSTATUS status(DWORD code) { return static_cast<LSTATUS>(code); }
const LSTATUS kSuccess = status(ERROR_SUCCESS);

// A failed step, begin or commit of a write as the caller sees it (the
// table in registry.h).
LSTATUS writeFailure(int result) {
  // Only the low byte is compared, because SQLite keeps the primary code there and extra detail
  // above it: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY. Without the mask an
  // extended code would fall through to ERROR_CANTWRITE.
  switch (result & 0xff) {
    case SQLITE_FULL:
      return status(ERROR_DISK_FULL);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return status(ERROR_BUSY);
    case SQLITE_READONLY:
      return status(ERROR_ACCESS_DENIED);
    case SQLITE_NOMEM:
      return status(ERROR_NOT_ENOUGH_MEMORY);
    default:
      return status(ERROR_CANTWRITE);
  }
}

// A write transaction on a writer's connection, which holds the hive's
// write lock already; rolled back unless committed, and committed into the
// hive file by replacing it.
class WriteTransaction {
 public:
  explicit WriteTransaction(reg::Connection& connection) : connection_(connection) {
    begin_ = win32posix::sys::sqlite3_exec(connection_.db(), "BEGIN IMMEDIATE", nullptr, nullptr,
                                           nullptr);
    begun_ = begin_ == SQLITE_OK;
  }
  ~WriteTransaction() {
    if (begun_)
      win32posix::sys::sqlite3_exec(connection_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  bool begun() const { return begun_; }
  // Why the transaction could not begin.
  LSTATUS beginFailure() const { return writeFailure(begin_); }
  LSTATUS commit() {
    const int result =
        win32posix::sys::sqlite3_exec(connection_.db(), "COMMIT", nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) return writeFailure(result);
    begun_ = false;
    return connection_.publish();
  }

 private:
  reg::Connection& connection_;
  int begin_ = SQLITE_OK;
  bool begun_ = false;
};


// The id of the key at `path`, for a writer: found, or created with every
// missing key above it. Fails with ERROR_ACCESS_DENIED when a key is
// missing and `mayCreate` is false.
LSTATUS findOrCreateKey(const reg::Connection& connection, const reg::KeyPath& path,
                        bool mayCreate, int64_t* id, bool* created) {
  *id = 0;
  *created = false;
  // The path is walked from the top, one level at a time, and *id holds the parent for the next
  // level; top keys get parent 0. If A exists with id 7 and A\B\C is asked for, B is inserted with
  // parent 7 and C with B's new rowid. An empty path succeeds with id 0 and nothing created.
  reg::KeyPath prefix;
  for (const reg::Name& level : path) {
    prefix.push_back(level);
    int64_t found = 0;
    const LSTATUS lookup = reg::findKey(connection, prefix, &found);
    if (lookup == kSuccess) {
      *id = found;
      continue;
    }
    if (lookup != status(ERROR_FILE_NOT_FOUND)) return status(ERROR_BADDB);
    // Reached only for a missing level, so a caller without the right can still open a path that
    // exists in full.
    if (!mayCreate) return status(ERROR_ACCESS_DENIED);
    reg::Statement insert(connection,
                          "INSERT INTO registry_keys(parent, path, name) VALUES(?1, ?2, ?3)");
    insert.bindInt(1, *id);
    insert.bindName(2, reg::pathKey(prefix));
    insert.bindName(3, level);
    const int result = insert.step();
    // Keys inserted for higher levels are still uncommitted, so the caller's rollback discards
    // them too. The rowid read below is that of this connection's latest insert, hence it is
    // fetched before another one runs.
    if (result != SQLITE_DONE) return writeFailure(result);
    *id = static_cast<int64_t>(sqlite3_last_insert_rowid(connection.db()));
    *created = true;
  }
  return kSuccess;
}

// Opens the key's hive for writing, inside a transaction, and finds the key
// (ERROR_KEY_DELETED when it is gone).
LSTATUS beginOnKey(const reg::KeyRef& ref, reg::Connection* connection,
                   std::unique_ptr<WriteTransaction>* transaction, int64_t* id) {
  // The key is looked up only once the write lock is held, so no other writer can delete it
  // between the lookup and the caller's change. On failure the transaction may already be set; the
  // caller's unique_ptr then rolls it back.
  LSTATUS outcome = connection->openForWriting(ref.hive);
  if (outcome != kSuccess) return outcome;
  *transaction = std::make_unique<WriteTransaction>(*connection);
  if (!(*transaction)->begun()) return (*transaction)->beginFailure();
  outcome = reg::findKey(*connection, ref.path, id);
  if (outcome == status(ERROR_FILE_NOT_FOUND)) return status(ERROR_KEY_DELETED);
  return outcome == kSuccess ? kSuccess : status(ERROR_BADDB);
}

reg::Name nameOf(LPCWSTR text) { return text != nullptr ? reg::Name(text) : reg::Name(); }

}  // namespace

extern "C" {

LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR /*className*/,
                               DWORD options, REGSAM samDesired,
                               _SECURITY_ATTRIBUTES* security, PHKEY result,
                               LPDWORD disposition) {
  if (result == nullptr) return status(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  reg::KeyRef parent;
  if (!reg::resolveHandle(key, &parent)) return status(ERROR_INVALID_HANDLE);
  if (reserved != 0 || options != REG_OPTION_NON_VOLATILE || security != nullptr)
    return status(ERROR_INVALID_PARAMETER);
  reg::KeyRef ref;
  LSTATUS outcome = reg::resolveSubKey(key, subKey, samDesired, &ref);
  if (outcome != kSuccess) return outcome;

  bool created = false;
  // An empty path is the hive's root, which needs no row: nothing is opened for writing and the
  // disposition is REG_OPENED_EXISTING_KEY.
  if (!ref.path.empty()) {
    reg::Connection connection;
    outcome = connection.openForWriting(ref.hive);
    if (outcome != kSuccess) return outcome;
    WriteTransaction transaction(connection);
    if (!transaction.begun()) return transaction.beginFailure();
    int64_t id = 0;
    // The right to create comes from the handle passed in, not from samDesired, which goes to the
    // new handle.
    outcome = findOrCreateKey(connection, ref.path, parent.allows(KEY_CREATE_SUB_KEY), &id,
                              &created);
    if (outcome != kSuccess) return outcome;
    // The commit comes before the disposition and the handle are given out, so a caller is not
    // told of a key that failed to reach the hive. When all levels existed it ends an empty
    // transaction.
    outcome = transaction.commit();
    if (outcome != kSuccess) return outcome;
  }
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = reg::newKeyHandle(ref.hive, std::move(ref.path), samDesired);
  return kSuccess;
}

LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD dataSize) {
  reg::KeyRef ref;
  if (!reg::resolveHandle(key, &ref)) return status(ERROR_INVALID_HANDLE);
  if (reserved != 0) return status(ERROR_INVALID_PARAMETER);
  if (data == nullptr && dataSize > 0) return status(ERROR_NOACCESS);
  if (!ref.allows(KEY_SET_VALUE)) return status(ERROR_ACCESS_DENIED);
  reg::Connection connection;
  std::unique_ptr<WriteTransaction> transaction;
  int64_t id = 0;
  LSTATUS outcome = beginOnKey(ref, &connection, &transaction, &id);
  if (outcome != kSuccess) return outcome;
  // An existing value keeps its spelling and its place in the key's order.
  reg::Statement upsert(connection,
                        "INSERT INTO registry_values(key, folded, name, type, data)"
                        " VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(key, folded)"
                        " DO UPDATE SET type = excluded.type, data = excluded.data");
  const reg::Name name = nameOf(valueName);
  upsert.bindInt(1, id);
  // The folded name is half of the conflict key, so names that fold alike share one row; the name
  // as written is used only when the row is new.
  upsert.bindName(2, reg::folded(name));
  upsert.bindName(3, name);
  upsert.bindInt(4, type);
  upsert.bindBytes(5, data != nullptr ? std::vector<BYTE>(data, data + dataSize)
                                      : std::vector<BYTE>());
  const int result = upsert.step();
  if (result != SQLITE_DONE) return writeFailure(result);
  return transaction->commit();
}

LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  reg::KeyRef ref;
  if (!reg::resolveHandle(key, &ref)) return status(ERROR_INVALID_HANDLE);
  if (!ref.allows(KEY_SET_VALUE)) return status(ERROR_ACCESS_DENIED);
  reg::Connection connection;
  std::unique_ptr<WriteTransaction> transaction;
  int64_t id = 0;
  LSTATUS outcome = beginOnKey(ref, &connection, &transaction, &id);
  if (outcome != kSuccess) return outcome;
  reg::Statement remove(connection, "DELETE FROM registry_values WHERE key = ?1 AND folded = ?2");
  remove.bindInt(1, id);
  remove.bindName(2, reg::folded(nameOf(valueName)));
  const int result = remove.step();
  if (result != SQLITE_DONE) return writeFailure(result);
  // DELETE succeeds also when it matches nothing, so the count of changed rows tells a missing
  // value apart. Returning without a commit rolls back, which loses nothing.
  if (sqlite3_changes(connection.db()) == 0) return status(ERROR_FILE_NOT_FOUND);
  return transaction->commit();
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM samDesired, DWORD reserved) {
  if (subKey == nullptr || reserved != 0) return status(ERROR_INVALID_PARAMETER);
  reg::KeyRef ref;
  LSTATUS outcome = reg::resolveSubKey(key, subKey, samDesired, &ref);
  if (outcome != kSuccess) return outcome;
  if (ref.path.empty()) return status(ERROR_ACCESS_DENIED);
  reg::Connection connection;
  std::unique_ptr<WriteTransaction> transaction;
  int64_t id = 0;
  outcome = beginOnKey(ref, &connection, &transaction, &id);
  if (outcome == status(ERROR_KEY_DELETED)) return status(ERROR_FILE_NOT_FOUND);
  if (outcome != kSuccess) return outcome;
  reg::Statement children(connection, "SELECT 1 FROM registry_keys WHERE parent = ?1 LIMIT 1");
  children.bindInt(1, id);
  const int found = children.step();
  // Deleting a key with children would leave rows whose parent id no longer exists. The write lock
  // is already held, so no other writer can add a child between this test and the delete.
  if (found == SQLITE_ROW) return status(ERROR_ACCESS_DENIED);
  if (found != SQLITE_DONE) return writeFailure(found);
  // Both deletes share the transaction, so a failure in the second brings the values back.
  for (const char* sql : {"DELETE FROM registry_values WHERE key = ?1",
                          "DELETE FROM registry_keys WHERE id = ?1"}) {
    reg::Statement remove(connection, sql);
    remove.bindInt(1, id);
    const int result = remove.step();
    if (result != SQLITE_DONE) return writeFailure(result);
  }
  return transaction->commit();
}

LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  return RegDeleteKeyExW(key, subKey, 0, 0);
}

}  // extern "C"
