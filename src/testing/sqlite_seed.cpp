/*
 * Writes seed rows through a storage-layer connection held for the object's lifetime. Problems are
 * reported with ADD_FAILURE, which marks the test failed but lets it run on, so run() and exec()
 * must cope with a connection that never opened.
 */
#include "testing/sqlite_seed.h"

#include "storage/direct_connection.h"

#include <gtest/gtest.h>

namespace cv::testing {

SqliteSeed::SqliteSeed(const std::string& dbPath) {
  auto opened = DirectConnection::open(dbPath, false);
  if (!opened)
    ADD_FAILURE() << opened.error().msg;
  else
    db_ = std::move(*opened);
}

// Defined here because unique_ptr needs the complete DirectConnection, which the header only
// forward-declares.
SqliteSeed::~SqliteSeed() = default;

int64_t SqliteSeed::run(const std::string& sql, const std::vector<Arg>& args) {
  if (!db_) return 0;
  Params params;
  for (const Arg& a : args) {
    if (const auto* n = std::get_if<int64_t>(&a))
      params.emplace_back(*n);
    else
      params.emplace_back(std::get<std::string>(a));
  }
  auto done = db_->conn().exec(sql, params);
  if (!done) {
    ADD_FAILURE() << done.error().msg << " in " << sql;
    return 0;
  }
  return done->lastInsertId;
}

void SqliteSeed::exec(const std::string& sql) {
  if (!db_) return;
  if (auto done = db_->conn().execScript(sql); !done)
    ADD_FAILURE() << done.error().msg << " in " << sql;
}

void writeSql(const std::string& dbPath, const std::string& sql) {
  SqliteSeed(dbPath).exec(sql);
}

} // namespace cv::testing
