/*
 * Compiles an SQL text on first request and hands back the same statement afterwards; the map owns
 * it until clear() finalizes it.
 */
#include "storage/statement_cache.h"

#include <sqlite3.h>

namespace cv {

sqlite3_stmt* StatementCache::get(sqlite3* db, std::string_view sql) {
  std::string key(sql);
  if (auto it = statements_.find(key); it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, nullptr) != SQLITE_OK) {
    // A text that failed is not stored, so the next request compiles it again.
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(std::move(key), stmt);
  return stmt;
}

void StatementCache::clear() {
  for (auto& [sql, stmt] : statements_)
    sqlite3_finalize(stmt);
  statements_.clear();
}

} // namespace cv
