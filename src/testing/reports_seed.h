// Seed rows for the export tests, written straight into the database file of the running test
// program: one generic insert and a small shop with a row for every report. The program's
// connection sees the rows at its next statement.
#pragma once

#include "testing/sqlite_seed.h"

#include "base/json.h"

#include <cstdint>
#include <string>

namespace cv::testing {

class ReportsSeed : public SqliteSeed {
public:
  using SqliteSeed::SqliteSeed;

  // Inserts one row of `table` with the members of `values` (texts and integers); returns its
  // id. Columns left out take their defaults.
  int64_t row(const std::string& table, const Json& values);

  // A supplier, two live products and one deleted, their SKUs, stock flows, a session with
  // three orders (one closed), shipments, after-sales, a sample, two customers and a
  // settlement; the figures are spelled out where the tests expect them.
  void shop();
};

} // namespace cv::testing
