// The sales board and the hot-product ranking answered from the kept sums (sales_day,
// product_sold) against the same reports computed from the orders and their lines, after every
// kind of write to orders and lines, a rolled-back write and a restored backup.
#include "areas/stats/stats.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"
#include "testing/sqlite_seed.h"

#include <gtest/gtest.h>

namespace cv::stats {
namespace {

using testing::TempDir;
using testing::writeSql;

// Windows of whole days (answered from the kept sums), windows cut inside a day (computed
// afresh either way) and no window at all.
const std::vector<std::pair<std::string, std::string>> kWindows = {
    {"", ""},
    {"2025-01-01", "2026-12-31"},
    {"2026-12-20", "2026-12-20"},
    {"2026-12-20 00:00:00", "2026-12-31 23:59:59"},
    {"", "2026-11-30"},
    {"2026-12-01", ""},
    {"2026-12-20 09:00:00", "2026-12-21"},
};

// Passing does not show which source answered, since a kept request may itself be computed afresh;
// the WholeDaysAndAllTimeReadTheKeptSums test covers that. The first loops make 7 windows x 3
// granularities x 3 platforms = 63 sales comparisons, and the second make 8 ranking comparisons.
// The padded platform checks that both sources treat surrounding spaces alike.
void expectKeptMatchFresh(Manager& m) {
  auto q = m.DB();
  for (const auto& [start, end] : kWindows)
    for (const char* granularity : {"day", "week", "month"})
      for (const char* platform : {"", "抖音", " 快手 "}) {
        SCOPED_TRACE(start + " .. " + end + " " + granularity + " " + platform);
        const auto kept = salesBuckets(q, start, end, granularity, platform, Source::kept);
        const auto fresh = salesBuckets(q, start, end, granularity, platform, Source::fresh);
        // A failed read must stop here, because the next line dereferences both results. ASSERT
        // returns from this helper only, so the calling test carries on with its next step.
        ASSERT_TRUE(kept && fresh);
        // Comparing the dumped text also catches a different order of buckets or a whole number
        // turned into a fraction, not just different totals.
        EXPECT_EQ(kept->dump(), fresh->dump());
      }
  // The ranking is compared once with no bound and once with a lower bound. Limit 2 cuts the list,
  // so a different order of products would also show as different rows.
  for (const auto& [start, end] :
       std::vector<std::pair<std::string, std::string>>{{"", ""}, {"2026-12-20", ""}})
    for (const char* sortBy : {"qty", "amount"})
      for (const int64_t limit : {int64_t{-1}, int64_t{2}}) {
        SCOPED_TRACE(start + " " + sortBy + " " + std::to_string(limit));
        const auto kept = hotProductRows(q, start, end, sortBy, limit, Source::kept);
        const auto fresh = hotProductRows(q, start, end, sortBy, limit, Source::fresh);
        ASSERT_TRUE(kept && fresh);
        EXPECT_EQ(kept->dump(), fresh->dump());
      }
}

// Takes a script of several statements separated by semicolons. It returns void because ASSERT
// needs that; a failed script is reported with its SQL, but the caller still goes on.
void run(Manager& m, const std::string& sql) {
  const auto done = m.DB().execScript(sql);
  ASSERT_TRUE(done) << done.error().msg << "\n" << sql;
}

// Orders 2 and 3 lie one second apart on either side of midnight, so a day boundary that is off by
// one moves an amount between the 20th and the 21st. Order 4 falls in another month, order 5 has
// an empty platform and order 6 starts out deleted. The order ids are fixed, so the seed can run
// again only once those orders are gone, while base_sku uses OR IGNORE to allow the second run.
constexpr const char* kSeed = R"(
INSERT INTO live_order(id, order_no, platform, status, total_amount, refund_amount, created_at)
VALUES (1, 'N1', '抖音', '已发货', 10000, 0, '2026-12-20 09:00:00'),
       (2, 'N2', '快手', '待发货', 5000, 0, '2026-12-20 23:59:59'),
       (3, 'N3', '抖音', '已退款', 8000, 8000, '2026-12-21 00:00:00'),
       (4, 'N4', '抖音', '已关闭', 7000, 0, '2026-11-30 12:00:00'),
       (5, 'N5', '', '已完成', 3000, 500, '2025-06-01 08:00:00');
INSERT INTO live_order(id, order_no, platform, status, total_amount, deleted, created_at)
VALUES (6, 'N6', '抖音', '已发货', 9000, 1, '2026-12-20 10:00:00');
INSERT INTO live_order_item(order_id, product_id, product_name, qty, amount, cost_price) VALUES
  (1, 1, '卫衣', 2, 8000, 1500), (1, 2, '帽子', 1, 2000, 300),
  (2, 1, '卫衣', 1, 5000, 1500), (3, 2, '帽子', 4, 8000, 300),
  (4, 1, '卫衣', 3, 7000, 1500), (5, 3, '围巾', 2, 3000, 700),
  (6, 3, '围巾', 5, 9000, 700);
INSERT OR IGNORE INTO base_sku(id, product_id) VALUES(1, 2);
INSERT INTO after_sale(sku_id, qty, status, type, created_at)
  VALUES(1, 1, '已完成', '退货退款', '2026-12-21 10:00:00');)";

TEST(StatsKeptSums, AnswerAsAFreshComputationAfterEveryKindOfWrite) {
  TempDir dir;
  // `dir` is declared before `opened` and so is destroyed after it: the manager is gone before its
  // directory object. `m` refers into `opened` and is valid only as long as that is.
  auto opened = Manager::Open(dir.path() + "/k.db");
  ASSERT_TRUE(opened) << opened.error().msg;
  Manager& m = **opened;
  run(m, kSeed);
  expectKeptMatchFresh(m);

  const std::vector<std::pair<const char*, std::string>> writes = {
      {"new order",
       "INSERT INTO live_order(id, order_no, platform, status, total_amount, created_at) "
       "VALUES(7, 'N7', '快手', '待发货', 4000, '2026-12-22 11:00:00');"
       "INSERT INTO live_order_item(order_id, product_id, product_name, qty, amount, cost_price) "
       "VALUES(7, 2, '帽子', 2, 4000, 300)"},
      {"amended figures", "UPDATE live_order SET total_amount = 12000, refund_amount = 1000 "
                          "WHERE id = 1"},
      {"cancelled", "UPDATE live_order SET status = '已关闭' WHERE id = 2"},
      {"refunded", "UPDATE live_order SET status = '已退款', refund_amount = 4000 WHERE id = 7"},
      {"shipped (both counted)", "UPDATE live_order SET status = '已收货' WHERE id = 5"},
      {"reopened", "UPDATE live_order SET status = '待发货' WHERE id = 4"},
      {"soft-deleted", "UPDATE live_order SET deleted = 1 WHERE id = 1"},
      {"brought back", "UPDATE live_order SET deleted = 0 WHERE id = 6"},
      {"moved date", "UPDATE live_order SET created_at = '2026-12-01 00:00:00' WHERE id = 3"},
      {"moved to another month and week",
       "UPDATE live_order SET created_at = '2026-11-29 23:00:00' WHERE id = 6"},
      {"platform changed", "UPDATE live_order SET platform = '快手' WHERE id = 5"},
      {"line quantity and cost", "UPDATE live_order_item SET qty = 7, cost_price = 1600 "
                                 "WHERE order_id = 4 AND product_id = 1"},
      {"line renamed", "UPDATE live_order_item SET product_name = '连帽卫衣' WHERE id = 1"},
      {"line moved to another order", "UPDATE live_order_item SET order_id = 5 WHERE id = 2"},
      {"line product changed", "UPDATE live_order_item SET product_id = 9 WHERE id = 5"},
      {"line removed", "DELETE FROM live_order_item WHERE id = 3"},
      {"line added to a cancelled order",
       "INSERT INTO live_order_item(order_id, product_id, product_name, qty, amount, cost_price) "
       "VALUES(2, 3, '围巾', 1, 1500, 700)"},
      {"figures written as fractions and text",
       "UPDATE live_order SET total_amount = 123.9 WHERE id = 5;"
       "UPDATE live_order_item SET amount = 99.5, qty = '3' WHERE id = 6"},
      {"renumbered", "UPDATE live_order SET id = 40 WHERE id = 4"},
      {"order removed before its lines", "DELETE FROM live_order WHERE id = 40"},
      {"order with the orphan lines' id",
       "INSERT INTO live_order(id, order_no, status, created_at) "
       "VALUES(4, 'N40', '已发货', '2026-12-23 08:00:00')"},
      {"lines removed before their order",
       "DELETE FROM live_order_item WHERE order_id = 6; DELETE FROM live_order WHERE id = 6"},
      {"every line of a sold order removed", "DELETE FROM live_order_item WHERE order_id = 5"},
      // Times that do not sort within their own day: windows with a bound are computed afresh.
      {"a bare date", "UPDATE live_order SET created_at = '2026-12-20' WHERE id = 1"},
      {"a time past the day", "UPDATE live_order SET created_at = '2026-12-20 24:00:00' "
                              "WHERE id = 3"},
      {"a time no week is read from",
       "UPDATE live_order SET created_at = '2026-13-45 10:00:00' WHERE id = 7"},
      {"times put right",
       "UPDATE live_order SET created_at = '2026-12-20 10:00:00' WHERE id IN (1, 3, 7)"},
      {"every order removed", "DELETE FROM live_order"},
  };
  for (const auto& [what, sql] : writes) {
    SCOPED_TRACE(what);
    run(m, sql);
    // Checked after each write rather than once at the end: the trace then names the write that
    // broke the sums, and a later delete cannot hide the difference.
    expectKeptMatchFresh(m);
  }
  // A rolled-back write leaves nothing behind in the kept sums either.
  run(m, kSeed);
  {
    // The transaction is never committed, so it is undone when `tx` leaves this block; the
    // comparison has to come after the closing brace. It changes both orders and lines, so both
    // kinds of trigger are covered.
    auto tx = m.begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec("UPDATE live_order SET total_amount = 1, status = '已关闭'"));
    ASSERT_TRUE(tx->exec("DELETE FROM live_order_item WHERE order_id = 1"));
  }
  expectKeptMatchFresh(m);
}

// The answer of a window of whole days comes from the kept sums: a kept figure changed behind
// the triggers' back shows; a window cut inside a day does not read them.
TEST(StatsKeptSums, WholeDaysAndAllTimeReadTheKeptSums) {
  TempDir dir;
  auto opened = Manager::Open(dir.path() + "/k.db");
  ASSERT_TRUE(opened);
  Manager& m = **opened;
  run(m, kSeed);
  // Only the kept tables are altered, so a fresh computation gives the same figures as before.
  // Adding the same 100 to each product leaves their ranking as it was.
  run(m, "UPDATE sales_day SET sales = sales + 1; UPDATE product_sold SET qty = qty + 100");
  // Each kept row of December gained 1, so the kept total must exceed the fresh one by exactly
  // this number of rows, however many rows a day has.
  const int64_t keptRows =
      *m.DB().queryInt("SELECT COUNT(1) FROM sales_day WHERE day LIKE '2026-12-%'");
  auto q = m.DB();
  // Each window used here lies inside December 2026, so the first monthly bucket holds its whole
  // total. The value is returned as a copy and does not refer into the temporary answer.
  const auto sales = [&](const char* start, const char* end, Source source) {
    return (*salesBuckets(q, start, end, "month", "", source))[0]["sales"];
  };
  EXPECT_EQ(sales("2026-12-01", "2026-12-31", Source::kept),
            sales("2026-12-01", "2026-12-31", Source::fresh).get<int64_t>() + keptRows);
  // No seeded order falls in the skipped first second, so the same orders count as above. Equality
  // therefore shows that the raised kept figures were not used.
  EXPECT_EQ(sales("2026-12-01 00:00:01", "2026-12-31", Source::kept),
            sales("2026-12-01 00:00:01", "2026-12-31", Source::fresh));
  const auto topQty = [&](const char* start, Source source) {
    return (*hotProductRows(q, start, "", "qty", 1, source))[0]["qty"];
  };
  EXPECT_EQ(topQty("", Source::kept), topQty("", Source::fresh).get<int64_t>() + 100);
  // The earliest seeded order is from June 2025, so this bound leaves none out; the extra 100 is
  // missing only because a bounded ranking does not read product_sold.
  EXPECT_EQ(topQty("2025-01-01", Source::kept), topQty("2025-01-01", Source::fresh));
}

// The triggers must go along with the tables: one left on the orders or lines would fail the next
// write there, as its table no longer exists.
constexpr const char* kDropKeptSums = R"(
DROP TRIGGER sales_day_order_insert; DROP TRIGGER sales_day_order_delete;
DROP TRIGGER sales_day_order_update; DROP TRIGGER sales_day_item_insert;
DROP TRIGGER sales_day_item_delete; DROP TRIGGER sales_day_item_update; DROP TABLE sales_day;
DROP TRIGGER product_sold_order_insert; DROP TRIGGER product_sold_order_delete;
DROP TRIGGER product_sold_order_update; DROP TRIGGER product_sold_item_insert;
DROP TRIGGER product_sold_item_delete; DROP TRIGGER product_sold_item_update;
DROP TABLE product_sold;)";

// A backup from a version without the kept sums, written to there, restored over the file: the
// sums are built again from what it holds.
TEST(StatsKeptSums, RebuiltAfterARestore) {
  TempDir dir;
  auto opened = Manager::Open(dir.path() + "/k.db");
  ASSERT_TRUE(opened);
  Manager& m = **opened;
  run(m, kSeed);
  const std::string backup = dir.path() + "/b.db";
  ASSERT_TRUE(m.BackupTo(backup));
  writeSql(backup, kDropKeptSums);
  // Written after the triggers are gone, so nothing has summed these changes. The product '手套' is
  // not in the seed, so its row in product_sold can come only from the rebuild.
  writeSql(backup, "UPDATE live_order SET total_amount = 1, status = '已完成' WHERE id = 4;"
                   "INSERT INTO live_order_item(order_id, product_id, product_name, qty, amount) "
                   "VALUES(4, 5, '手套', 6, 600);");
  run(m, "UPDATE live_order SET status = '已关闭'"); // only in the live file
  ASSERT_TRUE(m.RestoreFrom(backup));
  // Exactly one row is expected: none would mean the sums were not rebuilt from the backup, and
  // two would mean its single line was split or entered twice.
  EXPECT_EQ(*m.DB().queryInt("SELECT COUNT(1) FROM product_sold WHERE product_name = '手套'"), 1);
  expectKeptMatchFresh(m);
}

} // namespace
} // namespace cv::stats
