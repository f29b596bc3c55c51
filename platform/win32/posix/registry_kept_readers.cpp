/*
 * Keeps SQLite connections open for reuse, together with their prepared statements, so that
 * repeated reads of an unchanged file skip both opening and preparing. A connection is looked up
 * by path and file identity, its statements are lent out by SQL and come back through giveBack.
 * During a pass, files already dealt with are also remembered by path, and closing a connection
 * removes its entries there too.
 */
#include "platform/win32/posix/internal/registry_kept_readers.h"

#include <sqlite3.h>

#include <cstddef>

namespace win32posix {
namespace registry {

KeptReaders::~KeptReaders() {
  while (!readers_.empty()) close(readers_.size() - 1);
}

sqlite3* KeptReaders::find(const std::string& file, const FileIdentity& identity) {
  for (size_t i = 0; i < readers_.size(); ++i) {
    if (readers_[i].file != file) continue;
    if (readers_[i].identity == identity) return readers_[i].db;
    close(i);
    return nullptr;
  }
  return nullptr;
}

// Does not look for an existing entry: find must have returned null for this file first, since
// lookups stop at the first match.
void KeptReaders::keep(const std::string& file, const FileIdentity& identity, sqlite3* db) {
  readers_.push_back(Reader{file, identity, db, {}});
}

sqlite3_stmt* KeptReaders::takeStatement(sqlite3* db, const char* sql) {
  for (Reader& reader : readers_) {
    if (reader.db != db) continue;
    for (Prepared& prepared : reader.statements) {
      // A statement still stepping is skipped, so a nested read with the same SQL gets null rather
      // than resetting the outer one.
      if (prepared.inUse || prepared.sql != sql) continue;
      prepared.inUse = true;
      return prepared.statement;
    }
    return nullptr;
  }
  return nullptr;
}

// On false the connection is not kept here, and giveBack will finalise the statement instead.
bool KeptReaders::keepStatement(sqlite3* db, const char* sql, sqlite3_stmt* statement) {
  for (Reader& reader : readers_) {
    if (reader.db != db) continue;
    reader.statements.push_back(Prepared{sql, statement, true});
    return true;
  }
  return false;
}

void KeptReaders::giveBack(sqlite3_stmt* statement) {
  for (Reader& reader : readers_) {
    for (Prepared& prepared : reader.statements) {
      if (prepared.statement != statement) continue;
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
      prepared.inUse = false;
      return;
    }
  }
  sqlite3_finalize(statement);
}

void KeptReaders::forget(const std::string& file) {
  for (size_t i = passed_.size(); i-- > 0;)
    if (passed_[i].file == file) passed_.erase(passed_.begin() + static_cast<std::ptrdiff_t>(i));
  for (size_t i = 0; i < readers_.size(); ++i)
    if (readers_[i].file == file) return close(i);
}

void KeptReaders::drop(sqlite3* db) {
  for (size_t i = 0; i < readers_.size(); ++i)
    if (readers_[i].db == db) return close(i);
}

void KeptReaders::endPass() {
  // Passes nest: with two open, the first end leaves the entries and the second clears them.
  if (passes_ > 0 && --passes_ == 0) passed_.clear();
}

bool KeptReaders::passed(const std::string& file, sqlite3** db) const {
  for (const Passed& entry : passed_) {
    if (entry.file != file) continue;
    *db = entry.db;
    return true;
  }
  return false;
}

void KeptReaders::pass(const std::string& file, sqlite3* db) {
  if (passes_ > 0) passed_.push_back(Passed{file, db});
}

// A connection closed is gone from the pass too: the next read of its
// file checks it again.
void KeptReaders::close(size_t index) {
  for (size_t i = passed_.size(); i-- > 0;)
    if (passed_[i].db == readers_[index].db)
      passed_.erase(passed_.begin() + static_cast<std::ptrdiff_t>(i));
  // A statement in use is finalised when it is given back.
  for (const Prepared& prepared : readers_[index].statements)
    if (!prepared.inUse) sqlite3_finalize(prepared.statement);
  // With statements still lent out, SQLite defers the real close until giveBack finalises the
  // last.
  sqlite3_close_v2(readers_[index].db);
  readers_.erase(readers_.begin() + static_cast<std::ptrdiff_t>(index));
}

// One set per thread, hence no locking; a statement must be given back on the thread that took it.
KeptReaders& keptReaders() {
  thread_local KeptReaders readers;
  return readers;
}

}  // namespace registry
}  // namespace win32posix
