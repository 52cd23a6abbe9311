// Seed rows for the commission tests: orders and their lines written straight into the
// database file of the running test program, as order entry and after-sales store them
// (amounts in cents, the anchor copied onto the order). The program's connection sees the
// rows at its next statement.
#pragma once

#include "testing/sqlite_seed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cv::testing {

struct CommissionLine {
  int64_t product_id = 1;
  int64_t amount = 0; // cents; the line is one piece at that price
  int64_t qty = 1;
};

struct CommissionOrder {
  std::string anchor = "小美";
  std::string status = "已发货";
  std::string created_at = "2026-12-10 10:00:00";
  std::optional<int64_t> goods; // default: the sum of the line amounts
  int64_t freight = 0;
  int64_t refund = 0;
  bool deleted = false;
  std::vector<CommissionLine> lines;
};

class CommissionSeed : public SqliteSeed {
public:
  using SqliteSeed::SqliteSeed;

  // Inserts the order (total = goods + freight) and its lines; returns the order id.
  int64_t order(const CommissionOrder& o);
};

} // namespace cv::testing
