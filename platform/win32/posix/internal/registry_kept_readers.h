// The read connections a thread keeps, one per hive file, since opening
// one reads the whole schema again, most of a read's cost. Internal to
// posix/: the registry store's connections use it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/posix/internal/registry_hive_file.h"

struct sqlite3;
struct sqlite3_stmt;

namespace win32posix {
namespace registry {

// Owns the connections it keeps; closes them when the thread ends.
class KeptReaders {
 public:
  KeptReaders() = default;
  KeptReaders(const KeptReaders&) = delete;
  KeptReaders& operator=(const KeptReaders&) = delete;
  ~KeptReaders();

  // The connection kept for `file` when it was opened on the same file;
  // one opened on a file since replaced is closed.
  sqlite3* find(const std::string& file, const FileIdentity& identity);
  void keep(const std::string& file, const FileIdentity& identity, sqlite3* db);
  // Closes the connection kept for `file`, if any.
  void forget(const std::string& file);
  // Closes `db`, if kept.
  void drop(sqlite3* db);

  // The statement of `sql` prepared on the kept connection `db` before and
  // idle now, taken for one use; null when there is none.
  sqlite3_stmt* takeStatement(sqlite3* db, const char* sql);
  // Keeps `statement` of `sql`, prepared on the kept connection `db` and
  // in use, for the next reads; false (nothing kept) for a connection not
  // kept.
  bool keepStatement(sqlite3* db, const char* sql, sqlite3_stmt* statement);
  // A statement taken or kept, after its use: reset for the next one, or
  // finalised when its connection has gone meanwhile.
  void giveBack(sqlite3_stmt* statement);

  // A pass: from its beginning to its end (passes nest) each hive file is
  // checked and read once, at the first read of it, and every later read
  // of the pass takes what that one found.
  void beginPass() { ++passes_; }
  void endPass();
  // In a pass, whether `file` was read in it, and what was found: its
  // connection, or null for a hive that read as missing.
  bool passed(const std::string& file, sqlite3** db) const;
  // What a read found for `file`, for the rest of the pass (if one is open).
  void pass(const std::string& file, sqlite3* db);

 private:
  // Preparing a statement parses its text, most of a warm read's cost.
  struct Prepared {
    std::string sql;
    sqlite3_stmt* statement;
    bool inUse;
  };
  struct Reader {
    std::string file;
    FileIdentity identity;
    sqlite3* db;
    std::vector<Prepared> statements;
  };
  struct Passed {
    std::string file;
    sqlite3* db;
  };

  void close(size_t index);

  std::vector<Reader> readers_;
  int passes_ = 0;
  std::vector<Passed> passed_;
};

// The calling thread's own.
KeptReaders& keptReaders();

}  // namespace registry
}  // namespace win32posix
