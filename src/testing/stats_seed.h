// Seed rows for the statistics tests, written straight into the database file of the running
// test program exactly as the order, after-sale, sample and session endpoints store them, so
// that every figure of a report can be set up in a line or two. The program's connection sees
// the rows at its next statement.
#pragma once

#include "testing/sqlite_seed.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace cv::testing {

struct SessionSeed {
  std::string title = "测试场次";
  std::string anchor = "小美";
  std::string platform = "抖音";
  std::string status = "已下播";
  std::string start_time = "2026-12-20 09:00:00";
  bool deleted = false;
};

// One order line; cost_price and price in cents, copied into the line as entry would.
struct LineSeed {
  int64_t product_id = 0;
  int64_t sku_id = 0;
  std::string product_name;
  int64_t qty = 1;
  int64_t price = 0;
  int64_t cost_price = 0;
};

struct OrderSeed {
  int64_t session_id = 0; // 0: no session; otherwise title, anchor and platform are copied
  std::string created_at = "2026-12-20 09:30:00";
  std::string status = "已发货";
  std::string buyer = "买家";
  std::string platform; // used when there is no session
  int64_t freight = 0;
  int64_t refund_amount = 0;
  bool deleted = false;
  std::vector<LineSeed> lines;
};

struct AfterSaleSeed {
  int64_t order_id = 0;
  int64_t sku_id = 0;
  std::string type = "退货退款";
  std::string status = "已完成";
  int64_t qty = 1;
  std::string reason = "尺码不合适";
  std::string created_at = "2026-12-20 12:00:00";
};

struct SampleSeed {
  std::string anchor = "小美";
  int64_t product_id = 0;
  int64_t sku_id = 0;
  int64_t qty_borrow = 2;
  int64_t qty_return = 0;
  std::string expected_return_time;
  std::string status = "未归还";
};

// A writer holding its own connection to the database file of the test program.
class StatsSeed : public SqliteSeed {
public:
  using SqliteSeed::SqliteSeed;

  int64_t product(const std::string& name, int64_t warnStock = 0, bool deleted = false);
  int64_t sku(int64_t productId, const std::string& spec, int64_t stock, int64_t costPrice = 0,
              bool deleted = false);
  int64_t session(const SessionSeed& s);
  // The order with goods = Σ qty × price, total = goods + freight, and its lines.
  int64_t order(const OrderSeed& o);
  int64_t afterSale(const AfterSaleSeed& a);
  int64_t sample(const SampleSeed& s);
  void setConfig(const std::string& key, const std::string& value);
  // A product with one SKU and one line of `qty` sold at `price` each (cost `cost` each) in a
  // shipped order created at `createdAt`; returns the SKU id.
  int64_t sale(const std::string& productName, int64_t qty, int64_t price = 1000, int64_t cost = 0,
               const std::string& createdAt = "2026-12-20 09:30:00");
};

} // namespace cv::testing
