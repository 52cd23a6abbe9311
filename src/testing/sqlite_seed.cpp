/*
 * Owns one SQLite connection from constructor to destructor and runs statements on it. Errors
 * become non-fatal test failures, so the calling test carries on after one and may see an id of 0.
 */
#include "testing/sqlite_seed.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace cv::testing {

SqliteSeed::SqliteSeed(const std::string& dbPath) {
  if (sqlite3_open(dbPath.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << dbPath;
  sqlite3_busy_timeout(db_, 5000);
}

SqliteSeed::~SqliteSeed() {
  sqlite3_close(db_);
}

int64_t SqliteSeed::run(const std::string& sql, const std::vector<Arg>& args) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db_) << " in " << sql;
    return 0;
  }
  // SQLite numbers parameters from 1, so args[0] goes to the first one.
  for (size_t i = 0; i < args.size(); ++i) {
    const int at = static_cast<int>(i + 1);
    if (const auto* n = std::get_if<int64_t>(&args[i]))
      sqlite3_bind_int64(stmt, at, *n);
    else {
      const auto& text = std::get<std::string>(args[i]);
      sqlite3_bind_text(stmt, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
  // A single step must finish the statement, so one that yields a row, such as a SELECT, counts as
  // a failure.
  if (sqlite3_step(stmt) != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db_) << " in " << sql;
  sqlite3_finalize(stmt);
  // The id belongs to the connection: after an UPDATE it is still that of the last insert.
  return sqlite3_last_insert_rowid(db_);
}

void SqliteSeed::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
    ADD_FAILURE() << (err ? err : "?") << " in " << sql;
  sqlite3_free(err);
}

void writeSql(const std::string& dbPath, const std::string& sql) {
  SqliteSeed(dbPath).exec(sql);
}

} // namespace cv::testing
