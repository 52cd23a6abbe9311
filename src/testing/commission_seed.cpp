#include "testing/commission_seed.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace cv::testing {
namespace {

constexpr const char* kInsertOrder = R"(
INSERT INTO live_order(order_no, session_id, session_title, buyer_nickname, goods_amount,
                       freight, total_amount, refund_amount, status, anchor_name, platform,
                       deleted, created_at, updated_at)
VALUES('', 1, '测试场次', '买家', ?, ?, ?, ?, ?, ?, '抖音', ?, ?, ?))";

// Order numbers only need to be unique here; entry's dated sequence is not under test.
constexpr const char* kNumberOrder = R"(
UPDATE live_order
SET order_no = 'CV' || printf('%010d', id)
WHERE id = ?)";

constexpr const char* kInsertLine = R"(
INSERT INTO live_order_item(order_id, product_id, sku_id, product_name, sku_code, spec, qty,
                            price, cost_price, amount)
VALUES(?, ?, 0, '商品', '', '默认', ?, ?, 0, ?))";

// Binds texts and integers in order and steps the statement once.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  int i = 0;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
      ADD_FAILURE() << sqlite3_errmsg(db);
  }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt& operator<<(int64_t v) {
    sqlite3_bind_int64(s, ++i, v);
    return *this;
  }
  Stmt& operator<<(const std::string& v) {
    sqlite3_bind_text(s, ++i, v.c_str(), -1, SQLITE_TRANSIENT);
    return *this;
  }
  void run(sqlite3* db) {
    if (sqlite3_step(s) != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db);
  }
};

} // namespace

CommissionSeed::CommissionSeed(const std::string& dbPath) {
  if (sqlite3_open(dbPath.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << dbPath;
  sqlite3_busy_timeout(db_, 5000);
}

CommissionSeed::~CommissionSeed() {
  sqlite3_close(db_);
}

int64_t CommissionSeed::order(const CommissionOrder& o) {
  int64_t goods = 0;
  for (const auto& l : o.lines)
    goods += l.amount;
  goods = o.goods.value_or(goods);
  Stmt ins(db_, kInsertOrder);
  ins << goods << o.freight << (goods + o.freight) << o.refund << o.status << o.anchor
      << int64_t{o.deleted} << o.created_at << o.created_at;
  ins.run(db_);
  const int64_t id = sqlite3_last_insert_rowid(db_);
  Stmt number(db_, kNumberOrder);
  number << id;
  number.run(db_);
  for (const auto& l : o.lines) {
    Stmt line(db_, kInsertLine);
    line << id << l.product_id << l.qty << (l.qty > 0 ? l.amount / l.qty : 0) << l.amount;
    line.run(db_);
  }
  return id;
}

void CommissionSeed::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) ADD_FAILURE() << err;
  sqlite3_free(err);
}

} // namespace cv::testing
