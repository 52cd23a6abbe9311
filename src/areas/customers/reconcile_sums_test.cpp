// The all-time reconciliation answered from the kept sums per customer (customer_sums) against
// the same page summed from the orders, after every kind of write to orders and customers, a
// rolled-back write and a restored backup.
#include "areas/customers/customers.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"
#include "testing/sqlite_seed.h"

#include <gtest/gtest.h>

namespace cv::customers {
namespace {

using testing::TempDir;
using testing::writeSql;

// Compares whole JSON dumps, so the order of the rows, each figure and the total must agree. Both
// dates stay empty, because the kept sums answer only for all time.
void expectKeptMatchFresh(Manager& m) {
  auto q = m.DB();
  // Covers no filter, a name, a phone, a phone with blanks around it and no match. The third
  // figure of a page is the rows to skip: page 9 of 20 skips (9 - 1) * 20 = 160, which lies past
  // the end.
  for (const char* keyword : {"", "小", "138", " 138 ", "nobody"})
    for (const Page& page : {Page{1, 20, 0}, Page{2, 1, 1}, Page{9, 20, 160}}) {
      SCOPED_TRACE(std::string(keyword) + " page " + std::to_string(page.page));
      const auto kept = reconcilePage(q, keyword, "", "", page, Source::kept);
      const auto fresh = reconcilePage(q, keyword, "", "", page, Source::fresh);
      ASSERT_TRUE(kept && fresh);
      EXPECT_EQ(kept->dump(), fresh->dump());
    }
}

// The assertion leaves only this helper, not the calling test, so the message carries the script
// that failed.
void run(Manager& m, const std::string& sql) {
  const auto done = m.DB().execScript(sql);
  ASSERT_TRUE(done) << done.error().msg << "\n" << sql;
}

// Customer 4 has no order, and orders 6 and 7 name customers 0 and 8, which have no row. The
// writes below later fill in customers 4 and 8.
constexpr const char* kSeed = R"(
INSERT INTO base_customer(id, nickname, phone) VALUES
  (1, '小美', '13800000001'), (2, '阿强', '13900000002'), (3, '小王', '0571'), (4, '空客户', '');
INSERT INTO live_order(id, order_no, customer_id, status, total_amount, refund_amount, created_at)
VALUES (1, 'N1', 1, '已发货', 10000, 0, '2026-12-20 09:00:00'),
       (2, 'N2', 1, '已退款', 5000, 5000, '2026-12-21 10:00:00'),
       (3, 'N3', 2, '已关闭', 8000, 0, '2026-12-22 00:00:00'),
       (4, 'N4', 2, '待发货', 10000, 0, '2026-11-30 12:00:00'),
       (5, 'N5', 3, '已完成', 3000, 500, '2025-06-01 08:00:00'),
       (6, 'N6', 0, '已发货', 9000, 0, '2026-12-20 10:00:00'),
       (7, 'N7', 8, '已发货', 100, 0, '2026-12-20 10:00:00');)";

TEST(CustomersReconcileSums, AnswerAsAFreshComputationAfterEveryKindOfWrite) {
  // Declared before the manager, so it is destroyed after it and the database is closed before its
  // directory goes.
  TempDir dir;
  auto opened = Manager::Open(dir.path() + "/r.db");
  ASSERT_TRUE(opened) << opened.error().msg;
  Manager& m = **opened;
  run(m, kSeed);
  expectKeptMatchFresh(m);

  // The writes build on one another and must keep their order: "brought back" needs the deletion
  // before it, and order 7 waits for customer 8, who is then renumbered to 80 and leaves the order
  // behind. An order moved to another customer has to lower one sum and raise the other.
  const std::vector<std::pair<const char*, std::string>> writes = {
      {"new order", "INSERT INTO live_order(id, order_no, customer_id, total_amount, created_at) "
                    "VALUES(9, 'N9', 4, 700, '2026-12-23 08:00:00')"},
      {"amended figures", "UPDATE live_order SET total_amount = 12000, refund_amount = 300 "
                          "WHERE id = 1"},
      {"cancelled", "UPDATE live_order SET status = '已关闭' WHERE id = 4"},
      {"reopened", "UPDATE live_order SET status = '待发货' WHERE id = 3"},
      {"refunded", "UPDATE live_order SET status = '已退款', refund_amount = 3000 WHERE id = 5"},
      {"shipped (both counted)", "UPDATE live_order SET status = '已收货' WHERE id = 1"},
      {"soft-deleted", "UPDATE live_order SET deleted = 1 WHERE id = 2"},
      {"brought back", "UPDATE live_order SET deleted = 0 WHERE id = 2"},
      {"moved date", "UPDATE live_order SET created_at = '2027-01-01 00:00:00' WHERE id = 5"},
      {"moved to another customer", "UPDATE live_order SET customer_id = 3 WHERE id = 1"},
      {"tie on sales", "UPDATE live_order SET total_amount = 3000, refund_amount = 0 "
                       "WHERE customer_id = 3"},
      {"customer soft-deleted", "UPDATE base_customer SET deleted = 1 WHERE id = 2"},
      {"customer renamed",
       "UPDATE base_customer SET nickname = '小强', phone = '138' WHERE id = 2"},
      {"customer brought back", "UPDATE base_customer SET deleted = 0 WHERE id = 2"},
      {"customer added for earlier orders",
       "INSERT INTO base_customer(id, nickname) VALUES(8, '迟到的客户')"},
      {"customer renumbered", "UPDATE base_customer SET id = 80 WHERE id = 8"},
      {"customer removed", "DELETE FROM base_customer WHERE id = 3"},
      {"order removed", "DELETE FROM live_order WHERE id = 4"},
      {"every order removed", "DELETE FROM live_order"},
  };
  // Comparing after each write ties a difference to the write that caused it.
  for (const auto& [what, sql] : writes) {
    SCOPED_TRACE(what);
    run(m, sql);
    expectKeptMatchFresh(m);
  }
  // A rolled-back write leaves nothing behind in the kept sums either.
  run(m, "DELETE FROM base_customer; " + std::string(kSeed));
  {
    // The transaction ends with this block without a commit, which rolls it back before the
    // comparison. Its update touches every order, so any sum that survived would show.
    auto tx = m.begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec("UPDATE live_order SET total_amount = 1, customer_id = 2"));
  }
  expectKeptMatchFresh(m);
}

// The all-time page reads the kept sums: a figure changed behind the triggers' back shows,
// while a window of dates sums the orders.
TEST(CustomersReconcileSums, AllTimeReadsTheKeptSums) {
  TempDir dir;
  auto opened = Manager::Open(dir.path() + "/r.db");
  ASSERT_TRUE(opened);
  Manager& m = **opened;
  run(m, kSeed);
  // Changes the sums but no order, so the two sources now differ by a known amount and the count
  // tells which one was read.
  run(m, "UPDATE customer_sums SET order_count = order_count + 10");
  auto q = m.DB();
  // The first row is the customer with the highest sales, number 1 with 10000 + 5000. The change
  // above leaves sales alone, so both sources put the same customer first.
  const auto firstCount = [&](const char* start, Source source) {
    return (*reconcilePage(q, "", start, "", Page{1, 20, 0}, source))["list"][0]["order_count"];
  };
  // Customer 1 has two counted orders, so the fresh count is 2 and the kept one 12.
  EXPECT_EQ(firstCount("", Source::kept), firstCount("", Source::fresh).get<int64_t>() + 10);
  // The start date lies before every order, so the count is 2 again; asking for the kept source
  // makes no difference once a date is given.
  EXPECT_EQ(firstCount("2020-01-01", Source::kept), firstCount("2020-01-01", Source::fresh));
}

// A backup from a version without the kept sums, written to there, restored over the file.
TEST(CustomersReconcileSums, RebuiltAfterARestore) {
  TempDir dir;
  auto opened = Manager::Open(dir.path() + "/r.db");
  ASSERT_TRUE(opened);
  Manager& m = **opened;
  run(m, kSeed);
  const std::string backup = dir.path() + "/b.db";
  ASSERT_TRUE(m.BackupTo(backup));
  // The triggers go before the insert, so the new order reaches no sum and the backup holds no
  // table to take one from.
  writeSql(backup,
           "DROP TRIGGER customer_sums_order_insert; DROP TRIGGER customer_sums_order_delete;"
           "DROP TRIGGER customer_sums_order_update;"
           "DROP TRIGGER customer_sums_customer_insert;"
           "DROP TRIGGER customer_sums_customer_update;"
           "DROP TRIGGER customer_sums_customer_delete; DROP TABLE customer_sums;"
           "INSERT INTO live_order(order_no, customer_id, total_amount, created_at) "
           "VALUES('B1', 4, 99999, '2026-12-24 08:00:00');");
  // Closes every order of the live file, so that no figure found after the restore can be left
  // over from it.
  run(m, "UPDATE live_order SET status = '已关闭'"); // only in the live file
  ASSERT_TRUE(m.RestoreFrom(backup));
  // The seed gives customer 4 no order, so 99999 can come only from B1. The restore must therefore
  // have made the table anew and filled it from the orders.
  EXPECT_EQ(*m.DB().queryInt("SELECT sales_amount FROM customer_sums WHERE customer_id = 4"),
            99999);
  expectKeptMatchFresh(m);
}

} // namespace
} // namespace cv::customers
