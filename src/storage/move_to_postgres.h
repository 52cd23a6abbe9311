// The move of the shop's SQLite file into an empty PostgreSQL database, checked table by table.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cv {

inline constexpr const char* kTargetNotEmptyText = "目标数据库不是空的，已停止";

// A table's rows and the sums of its money and stock columns, in the file and in the database
// after the move.
struct MovedTable {
  std::string name;
  std::vector<std::string> columns; // the summed columns
  std::vector<int64_t> inFile;      // the row count, then each column's sum
  std::vector<int64_t> inDatabase;
  double seconds = 0; // the time its rows took to copy
  bool equal() const { return inFile == inDatabase; }
};

// Copies every program table of the SQLite file `file` into the empty database at `address`
// (its schema created by the program's migration first) in one transaction, then counts and
// sums both sides. Refuses a database that holds any table (kTargetNotEmptyText), writing
// nothing.
Result<std::vector<MovedTable>> moveToPostgres(const std::string& file, const std::string& address);

} // namespace cv
