// The reading half of the registry: everything the library calls.
#include "platform/win32/posix/registry.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "platform/text/ascii_case.h"
#include "platform/win32/posix/error.h"
#include "platform/win32/posix/internal/identity.h"
#include "platform/win32/posix/internal/registry_kept_readers.h"
#include "platform/win32/posix/internal/registry_store.h"

namespace reg = win32posix::registry;

namespace {

LSTATUS status(DWORD code) { return static_cast<LSTATUS>(code); }
const LSTATUS kSuccess = status(ERROR_SUCCESS);

// Copies data as RegQueryValueExW and RegEnumValueW do: the size always,
// the bytes when the buffer holds them.
LSTATUS deliverData(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD dataSize) {
  const auto size = static_cast<DWORD>(bytes.size());
  if (data != nullptr) {
    // *dataSize is still the buffer's capacity here. With 6 bytes stored and a capacity of 4, it
    // becomes 6 and nothing is copied.
    if (*dataSize < size) {
      *dataSize = size;
      return status(ERROR_MORE_DATA);
    }
    // An empty vector may give a null pointer, which memcpy must not get even for a size of 0.
    if (size > 0) std::memcpy(data, bytes.data(), size);
  }
  if (dataSize != nullptr) *dataSize = size;
  return kSuccess;
}

// Copies a name with its terminator into a buffer of *size units; on
// success *size is the name's length.
LSTATUS deliverName(const reg::Name& name, LPWSTR out, LPDWORD size) {
  // Equality fails too, because the terminator needs a unit: "abc" needs *size to be at least 4.
  // On failure neither the buffer nor *size changes.
  if (name.size() >= *size) return status(ERROR_MORE_DATA);
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  *size = static_cast<DWORD>(name.size());
  return kSuccess;
}

// The key of an open handle, for a call that needs `right`; the key may
// have been deleted since the handle was opened.
LSTATUS openHandleKey(const reg::KeyRef& ref, REGSAM right, reg::Connection* connection,
                      int64_t* id) {
  // The right is checked first, so a handle without it gets ERROR_ACCESS_DENIED even when the hive
  // cannot be read.
  if (!ref.allows(right)) return status(ERROR_ACCESS_DENIED);
  // ERROR_KEY_DELETED is the answer only when the hive was read and lacks the path; a hive that
  // cannot be read gives ERROR_FILE_NOT_FOUND.
  return reg::openKeyForReading(ref.hive, ref.path, status(ERROR_KEY_DELETED), connection, id);
}

}  // namespace

extern "C" {

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired,
                             PHKEY result) {
  if (result == nullptr) return status(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  reg::KeyRef ref;
  LSTATUS outcome = reg::resolveSubKey(key, subKey, samDesired, &ref);
  if (outcome != kSuccess) return outcome;
  if (options != 0) return status(ERROR_INVALID_PARAMETER);
  // An empty path is the hive's root, which needs no lookup: opening it succeeds even when the
  // hive is missing, and the first read through the handle reports that.
  if (!ref.path.empty()) {
    // Used only to check that the key exists. The new handle gets the hive, path and rights, not
    // this connection or the id.
    reg::Connection connection;
    int64_t id = 0;
    outcome = reg::openKeyForReading(ref.hive, ref.path, status(ERROR_FILE_NOT_FOUND),
                                     &connection, &id);
    if (outcome != kSuccess) return outcome;
  }
  *result = reg::newKeyHandle(ref.hive, std::move(ref.path), samDesired);
  return kSuccess;
}

LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataSize) {
  reg::KeyRef ref;
  if (!reg::resolveHandle(key, &ref)) return status(ERROR_INVALID_HANDLE);
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr))
    return status(ERROR_INVALID_PARAMETER);
  // Declared before the statement, so that the statement is finalized before the connection goes.
  reg::Connection connection;
  int64_t id = 0;
  const LSTATUS outcome = openHandleKey(ref, KEY_QUERY_VALUE, &connection, &id);
  if (outcome != kSuccess) return outcome;
  reg::Statement query(connection,
                       "SELECT type, data FROM registry_values WHERE key = ?1 AND folded = ?2");
  query.bindInt(1, id);
  // A null name and an empty one both look up the default value, stored under the empty name.
  query.bindName(2, reg::folded(valueName != nullptr ? reg::Name(valueName) : reg::Name()));
  // A step that fails, or a statement that could not be prepared, also ends here and reads as a
  // missing value.
  if (query.step() != SQLITE_ROW) return status(ERROR_FILE_NOT_FOUND);
  // Set before the data is delivered, so the caller learns the type even when the answer is
  // ERROR_MORE_DATA.
  if (type != nullptr) *type = static_cast<DWORD>(query.columnInt(0));
  return deliverData(query.columnBytes(1), data, dataSize);
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  // Must come before the handle lookup: predefined keys are fixed numbers, not objects that could
  // be deleted.
  if (reg::isPredefined(key)) return kSuccess;
  reg::Key* object = win32posix::handleAs<reg::Key>(static_cast<HANDLE>(key));
  if (object == nullptr) return status(ERROR_INVALID_HANDLE);
  delete object;
  return kSuccess;
}

LSTATUS WINAPI RegOpenCurrentUser(REGSAM samDesired, PHKEY result) {
  if (result == nullptr) return status(ERROR_INVALID_PARAMETER);
  reg::Hive hive;
  hive.uid = win32posix::currentUserId();
  *result = reg::newKeyHandle(hive, reg::KeyPath(), samDesired);
  return kSuccess;
}

LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize,
                             LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  reg::KeyRef ref;
  if (!reg::resolveHandle(key, &ref)) return status(ERROR_INVALID_HANDLE);
  if (valueName == nullptr || valueNameSize == nullptr || reserved != nullptr ||
      (data != nullptr && dataSize == nullptr))
    return status(ERROR_INVALID_PARAMETER);
  reg::Connection connection;
  int64_t id = 0;
  const LSTATUS outcome = openHandleKey(ref, KEY_QUERY_VALUE, &connection, &id);
  if (outcome != kSuccess) return outcome;
  // Each call counts from the first row again, so changes between calls shift the indexes: after
  // the value at 0 is deleted, the one that was at 1 is found at 0, and a loop that deletes as it
  // goes should keep asking for index 0.
  reg::Statement query(connection,
                       "SELECT name, type, data FROM registry_values WHERE key = ?1"
                       " ORDER BY rowid LIMIT 1 OFFSET ?2");
  query.bindInt(1, id);
  query.bindInt(2, index);
  if (query.step() != SQLITE_ROW) return status(ERROR_NO_MORE_ITEMS);
  // A name that does not fit ends the call before the type or data size is set. Once it fits,
  // *valueNameSize holds its length even if the data then fails: for "Path" a capacity of 16
  // becomes 4, too small for the same name, so a caller must reset it before trying again.
  const LSTATUS named = deliverName(query.columnName(0), valueName, valueNameSize);
  if (named != kSuccess) return named;
  if (type != nullptr) *type = static_cast<DWORD>(query.columnInt(1));
  return deliverData(query.columnBytes(2), data, dataSize);
}

LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize,
                             LPDWORD reserved, LPWSTR className, LPDWORD classSize,
                             _FILETIME* /*lastWriteTime*/) {
  reg::KeyRef ref;
  if (!reg::resolveHandle(key, &ref)) return status(ERROR_INVALID_HANDLE);
  if (name == nullptr || nameSize == nullptr || reserved != nullptr ||
      (className != nullptr && classSize == nullptr))
    return status(ERROR_INVALID_PARAMETER);
  reg::Connection connection;
  int64_t id = 0;
  const LSTATUS outcome = openHandleKey(ref, KEY_ENUMERATE_SUB_KEYS, &connection, &id);
  if (outcome != kSuccess) return outcome;
  reg::Statement query(connection, "SELECT name FROM registry_keys WHERE parent = ?1");
  query.bindInt(1, id);
  // Sorted as Windows sorts them: by the names in upper case.
  std::vector<std::pair<reg::Name, reg::Name>> subkeys;  // upper case, as spelled
  while (query.step() == SQLITE_ROW) {
    reg::Name spelled = query.columnName(0);
    reg::Name upper = kdms::asciiUpper(spelled);
    subkeys.emplace_back(std::move(upper), std::move(spelled));
  }
  if (index >= subkeys.size()) return status(ERROR_NO_MORE_ITEMS);
  std::sort(subkeys.begin(), subkeys.end());
  const LSTATUS named = deliverName(subkeys[index].second, name, nameSize);
  if (named != kSuccess) return named;
  if (className != nullptr && *classSize > 0) className[0] = 0;
  if (classSize != nullptr) *classSize = 0;
  return kSuccess;
}

void WINAPI RegistryPassBegin(void) { win32posix::registry::keptReaders().beginPass(); }

void WINAPI RegistryPassEnd(void) { win32posix::registry::keptReaders().endPass(); }

}  // extern "C"
