// Seed rows for the export tests, written straight into the database file of the running test
// program: one generic insert and a small shop with a row for every report. The program's
// connection sees the rows at its next statement.
#pragma once

#include "base/json.h"

#include <cstdint>
#include <string>

struct sqlite3;

namespace cv::testing {

class ReportsSeed {
public:
  explicit ReportsSeed(const std::string& dbPath);
  ~ReportsSeed();
  ReportsSeed(const ReportsSeed&) = delete;
  ReportsSeed& operator=(const ReportsSeed&) = delete;

  // Inserts one row of `table` with the members of `values` (texts and integers); returns its
  // id. Columns left out take their defaults.
  int64_t row(const std::string& table, const Json& values);
  // Runs a statement without parameters (bulk rows through a recursive CTE).
  void exec(const std::string& sql);

  // A supplier, two live products and one deleted, their SKUs, stock flows, a session with
  // three orders (one closed), shipments, after-sales, a sample, two customers and a
  // settlement; the figures are spelled out where the tests expect them.
  void shop();

private:
  sqlite3* db_ = nullptr;
};

} // namespace cv::testing
