// Seed rows for the after-sale, customer and session-review tests, written straight into the
// database file of the running test program exactly as the catalogue, session and order
// endpoints store them. The program's connection sees them at its next statement.
#pragma once

#include "testing/sqlite_seed.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace cv::testing::aftersales {

// One order line; cost price and price in cents, frozen into the line as order entry does.
struct Line {
  int64_t sku_id = 0;
  int64_t qty = 1;
  int64_t price = 1000;
  int64_t cost_price = 400;
};

struct Order {
  int64_t session_id = 0; // 0: the system session's place is left empty
  int64_t customer_id = 0;
  std::string status = "待发货";
  std::string buyer = "小王";
  std::string created_at = "2026-12-20 09:30:00";
  int64_t freight = 0;
  int64_t refund_amount = 0;
  bool deleted = false;
  std::vector<Line> lines;
};

// A writer holding its own connection to the database file of the test program.
class Seed : public SqliteSeed {
public:
  using SqliteSeed::SqliteSeed;

  // A live product named `product` with one SKU; returns the SKU id.
  int64_t sku(const std::string& product, const std::string& spec, int64_t stock,
              int64_t costPrice = 400);
  int64_t session(const std::string& title, const std::string& status = "已下播");
  int64_t customer(const std::string& nickname, const std::string& phone = "",
                   const std::string& tag = "");
  // The order with goods = Σ qty × price and total = goods + freight, with its lines (product
  // name, code and spec copied from the SKU). The order number is "CV" + the new id.
  int64_t order(const Order& o);
  void shipment(int64_t orderId);
  int64_t sample(int64_t sessionId, int64_t borrow, int64_t returned, int64_t lossQty,
                 int64_t lossAmount, const std::string& status = "已损耗");
};

} // namespace cv::testing::aftersales
