// Move-only owners of what SQLite hands out, from the one owner template,
// for tests that look at a database directly.
#pragma once

#include <sqlite3.h>

#include "platform/handles/scoped_generic.h"

namespace testsupport {

struct SqliteTraits {
  using Handle = sqlite3*;
  static Handle invalid() { return nullptr; }
  static bool isValid(Handle db) { return db != nullptr; }
  static void close(Handle db) { sqlite3_close_v2(db); }
};

struct SqliteStatementTraits {
  using Handle = sqlite3_stmt*;
  static Handle invalid() { return nullptr; }
  static bool isValid(Handle statement) { return statement != nullptr; }
  static void close(Handle statement) { sqlite3_finalize(statement); }
};

using ScopedSqlite = kdms::ScopedGeneric<SqliteTraits>;
using ScopedStatement = kdms::ScopedGeneric<SqliteStatementTraits>;

}  // namespace testsupport
