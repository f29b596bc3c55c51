#include "platform/win32/posix/internal/registry_kept_readers.h"

#include <sqlite3.h>

#include <cstddef>

namespace win32posix {
namespace registry {

KeptReaders::~KeptReaders() {
  for (const Reader& reader : readers_) sqlite3_close_v2(reader.db);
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

void KeptReaders::keep(const std::string& file, const FileIdentity& identity, sqlite3* db) {
  readers_.push_back(Reader{file, identity, db});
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
  sqlite3_close_v2(readers_[index].db);
  readers_.erase(readers_.begin() + static_cast<std::ptrdiff_t>(index));
}

KeptReaders& keptReaders() {
  thread_local KeptReaders readers;
  return readers;
}

}  // namespace registry
}  // namespace win32posix
