// The session profit answered from the sums kept per session, anchor and block of order ids
// (session_sums) against the same figures computed from the orders, lines, claims and freight,
// after every kind of write to them (an exchange's replacement included), to session costs,
// samples and terms, a change of day, the upkeep's pricing, a rolled-back write and a restored
// backup.
#include "areas/profit/profit.h"
#include "areas/stats/recent_orders.h"
#include "base/clock.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"
#include "testing/sqlite_seed.h"

#include <gtest/gtest.h>

namespace cv::profit {
namespace {

using testing::TempDir;
using testing::writeSql;

// One filter for each kind of condition: none, a range of days, an anchor and a platform. The
// braces fill boardFilter by position (start, end, anchor, platform), so reordering its fields
// would silently move these texts.
const std::vector<boardFilter> kFilters = {
    {}, {"2026-12-19", "2026-12-20", "", ""}, {"", "", "小美", ""}, {"", "", "", "快手"}};

// Works below the HTTP layer: it writes with plain SQL, which leaves it to the triggers in the
// database to carry a write over to session_sums, and then asks the same functions for both
// sources.
class ProfitKeptSums : public ::testing::Test {
protected:
  // Opens whatever already lies at k.db, so the last test can call it a second time on the same
  // file. The fixed time falls during session 2 (20:00 to 23:00) and on the day before 小美's term
  // for product 3 takes effect.
  void SetUp() override {
    clock::setFixedNow("2026-12-20 22:00:00");
    auto opened = Manager::Open(dir_.path() + "/k.db");
    ASSERT_TRUE(opened) << opened.error().msg;
    m_ = std::move(*opened);
    kept_ = std::make_unique<stats::KeptMonth>(*m_);
    h_ = std::make_unique<Handler>(Handler{*m_, sessions_, paths_, *kept_});
  }
  // The fixed time belongs to the clock, not to this object, and would carry over into the next
  // test in the same process.
  void TearDown() override { clock::setFixedNow(std::nullopt); }

  void run(const std::string& sql) {
    const auto done = m_->DB().execScript(sql);
    ASSERT_TRUE(done) << done.error().msg << "\n" << sql;
  }
  int64_t count(const std::string& sql) { return *m_->DB().queryInt(sql); }

  // Asks each question twice, from the kept sums and from the underlying rows, and compares the
  // JSON texts, so a difference in any field or in the order of the sessions fails. For an id
  // without a session the answer is null, not an error, and both sources must agree on that too.
  void expectKeptMatchFresh() {
    for (const boardFilter& f : kFilters) {
      SCOPED_TRACE(f.start + " " + f.anchor + " " + f.platform);
      const auto kept = sessionProfits(*h_, f, Source::kept);
      const auto fresh = sessionProfits(*h_, f, Source::fresh);
      ASSERT_TRUE(kept && fresh);
      EXPECT_EQ(Json(*kept).dump(), Json(*fresh).dump());
    }
    for (int64_t id = 1; id <= 5; ++id) {
      SCOPED_TRACE("session " + std::to_string(id));
      const auto kept = oneSessionProfit(*h_, id, Source::kept);
      const auto fresh = oneSessionProfit(*h_, id, Source::fresh);
      ASSERT_TRUE(kept && fresh);
      EXPECT_EQ(kept->dump(), fresh->dump());
    }
  }

  TempDir dir_;
  std::unique_ptr<Manager> m_;
  auth::Service sessions_;
  config::Paths paths_;
  std::unique_ptr<stats::KeptMonth> kept_;
  // Declared after all that it is built from, so that it is destroyed before them. The last test
  // resets the pointers by hand in the same order.
  std::unique_ptr<Handler> h_;
};

// Three sessions of two anchors and one without, orders in three blocks of ids (one session
// spans all three), lines of two SKUs, claims of every kind, freight, costs, samples and terms with
// a product term, an anchor-wide term and one that starts tomorrow.
constexpr const char* kSeed = R"(
INSERT INTO live_session(id, title, anchor_name, platform, start_time, end_time) VALUES
  (2, '周末专场', '小美', '抖音', '2026-12-20 20:00:00', '2026-12-20 23:00:00'),
  (3, '快手夜场', '阿强', '快手', '2026-12-18 20:00:00', '2026-12-19 01:00:00'),
  (4, '无主播', '', '抖音', '2026-12-19 10:00:00', ''),
  (5, '已删除', '小美', '抖音', '2026-12-17 10:00:00', '2026-12-17 12:00:00');
UPDATE live_session SET deleted = 1 WHERE id = 5;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
INSERT INTO live_order(id, order_no, session_id, anchor_name, status, goods_amount, freight,
                       total_amount, refund_amount, created_at)
SELECT CASE WHEN i <= 30 THEN 4000 + i ELSE 8180 + i END, 'P' || i,
       CASE i % 4 WHEN 0 THEN 3 WHEN 1 THEN 4 WHEN 2 THEN 5 ELSE 2 END,
       CASE i % 4 WHEN 0 THEN '阿强' WHEN 1 THEN '' ELSE '小美' END,
       CASE i % 9 WHEN 0 THEN '已关闭' WHEN 1 THEN '已退款' WHEN 2 THEN '待发货' ELSE '已发货' END,
       1000 + i * 37, 500, 1500 + i * 37, CASE WHEN i % 5 = 0 THEN 333 ELSE 0 END,
       '2026-12-20 ' || printf('%02d:00:00', i % 24)
FROM n;
INSERT INTO live_order(id, order_no, session_id, anchor_name, status, goods_amount,
                       total_amount, created_at)
VALUES (5000, 'P61', 2, '小美', '已发货', 2500, 2500, '2026-12-20 21:10:00');
INSERT INTO live_order_item(order_id, product_id, sku_id, qty, amount, cost_price)
SELECT id, id % 3 + 1, id % 2 + 1, 1, goods_amount * 2 / 3, 400 + id % 7 FROM live_order;
INSERT INTO live_order_item(order_id, product_id, sku_id, qty, amount, cost_price)
SELECT id, id % 2 + 1, 1, 2, goods_amount - goods_amount * 2 / 3, 300 FROM live_order;
INSERT INTO after_sale(order_id, sku_id, type, qty, status, is_restock) VALUES
  (4003, 2, '退货退款', 1, '已完成', 1), (4007, 1, '换货', 2, '已完成', 1),
  (4011, 1, '仅退款', 1, '已完成', 1), (8211, 1, '退货退款', 1, '已完成', 0),
  (8215, 1, '退货退款', 1, '处理中', 1), (4019, 1, '退货退款', 1, '已完成', 1);
INSERT INTO ship_cost(ship_id, order_id, cost) VALUES
  (1, 4003, 800), (2, 4007, 650), (3, 8211, 1001), (4, 4004, 700), (5, 4005, 90);
INSERT INTO session_cost(session_id, kind, amount) VALUES (2, '投流', 5000), (3, '人工', 700);
INSERT INTO sample_record(anchor_name, loss_amount, return_time) VALUES
  ('小美', 2200, '2026-12-20 22:30:00'), ('阿强', 900, '2026-12-19 00:30:00');
INSERT INTO commission_rule(anchor_name, product_id, rule_type, value, start_date, end_date)
VALUES ('小美', 0, 'percent', 12.5, '', ''),
       ('小美', 2, 'fixed', 3, '', ''),
       ('小美', 3, 'percent', 20, '2026-12-21', ''),
       ('阿强', 1, 'fixed', 1.5, '', '');
INSERT INTO sys_config(key, value) VALUES('platform_fee_rates', '{"抖音":55,"快手":20}')
  ON CONFLICT(key) DO UPDATE SET value = excluded.value;)";

TEST_F(ProfitKeptSums, AnswerAsAFreshComputationAfterEveryKindOfWrite) {
  run(kSeed);
  expectKeptMatchFresh();
  // Block 0 holds the ids below 4096. Session 2 has orders 4003 to 4027 there, 5000 in the next
  // block and 8211 onwards in the third, so its figures have to be added up over several rows.
  ASSERT_EQ(count("SELECT COUNT(DISTINCT id_block) FROM session_sums WHERE session_id = 2"), 3);

  // Each case starts from the state the earlier ones left, so their order matters. The claim of
  // order 4019 moves to 8219 before a line of its SKU is removed there, freight is added to order
  // 9000 from the first case, and order 4030 is deleted and then inserted again to meet the lines
  // it left behind.
  const std::vector<std::pair<const char*, std::string>> writes = {
      {"new order",
       "INSERT INTO live_order(id, order_no, session_id, anchor_name, goods_amount, "
       "total_amount, created_at) VALUES(9000, 'N1', 2, '小美', 900, 900, '2026-12-20 21:00:00');"
       "INSERT INTO live_order_item(order_id, product_id, sku_id, qty, amount, cost_price) "
       "VALUES(9000, 2, 1, 1, 900, 350)"},
      {"amended figures", "UPDATE live_order SET goods_amount = 1200, refund_amount = 250 "
                          "WHERE id = 4003"},
      {"amended lines", "DELETE FROM live_order_item WHERE order_id = 4006;"
                        "INSERT INTO live_order_item(order_id, product_id, sku_id, qty, amount, "
                        "cost_price) VALUES(4006, 1, 2, 3, 2400, 510)"},
      {"cancelled", "UPDATE live_order SET status = '已关闭' WHERE id = 4007"},
      {"reopened", "UPDATE live_order SET status = '待发货' WHERE id = 4009"},
      {"refunded", "UPDATE live_order SET status = '已退款', refund_amount = 1000 WHERE id = 4010"},
      {"shipped (both counted)", "UPDATE live_order SET status = '已收货' WHERE id = 4014"},
      {"soft-deleted", "UPDATE live_order SET deleted = 1 WHERE id = 4015"},
      {"moved to another session", "UPDATE live_order SET session_id = 3 WHERE id = 4018"},
      {"anchor changed", "UPDATE live_order SET anchor_name = '阿强' WHERE id = 4022"},
      {"renumbered into another block", "UPDATE live_order SET id = 12000 WHERE id = 4023"},
      {"return completed", "INSERT INTO after_sale(order_id, sku_id, type, qty, status, "
                           "is_restock) VALUES(4026, 1, '退货退款', 2, '待处理', 1);"
                           "UPDATE after_sale SET status = '已完成' WHERE order_id = 4026"},
      {"return of a later line's SKU", "UPDATE after_sale SET status = '已完成' "
                                       "WHERE order_id = 8215"},
      {"claim not restocked after all", "UPDATE after_sale SET is_restock = 0 "
                                        "WHERE order_id = 4003"},
      {"claim moved to another order", "UPDATE after_sale SET order_id = 8219 "
                                       "WHERE order_id = 4019"},
      {"claimed line's cost changed", "UPDATE live_order_item SET cost_price = 999 "
                                      "WHERE order_id = 4007"},
      {"first line of the claimed SKU removed",
       "DELETE FROM live_order_item WHERE id = (SELECT MIN(id) FROM live_order_item "
       "WHERE order_id = 8219 AND sku_id = 1)"},
      {"line moved to another order", "UPDATE live_order_item SET order_id = 4030 "
                                      "WHERE id = (SELECT MIN(id) FROM live_order_item "
                                      "WHERE order_id = 4027)"},
      {"claim removed", "DELETE FROM after_sale WHERE order_id = 8211"},
      {"freight added", "INSERT INTO ship_cost(ship_id, order_id, cost) VALUES(6, 9000, 1234)"},
      {"freight changed", "UPDATE ship_cost SET cost = 111 WHERE ship_id = 1"},
      {"freight moved", "UPDATE ship_cost SET order_id = 8230 WHERE ship_id = 2"},
      {"freight removed", "DELETE FROM ship_cost WHERE ship_id = 4"},
      {"session costs", "INSERT INTO session_cost(session_id, kind, amount) "
                        "VALUES(2, '场地', 3000), (2, '投流', 100), (4, '其他', 50);"
                        "DELETE FROM session_cost WHERE session_id = 3"},
      {"lost samples", "INSERT INTO sample_record(anchor_name, loss_amount, return_time) "
                       "VALUES('小美', 1100, '2026-12-20 08:00:00'), "
                       "('小美', 500, '2026-12-21 08:00:00'), ('', 70, '2026-12-19 12:00:00')"},
      {"terms changed", "UPDATE commission_rule SET value = 4 WHERE rule_type = 'fixed' "
                        "AND anchor_name = '小美';"
                        "INSERT INTO commission_rule(anchor_name, product_id, rule_type, value, "
                        "start_date, end_date) VALUES('阿强', 0, 'percent', 7, '', '')"},
      {"default rate changed",
       "INSERT INTO sys_config(key, value) VALUES('commission_value', '15') "
       "ON CONFLICT(key) DO UPDATE SET value = excluded.value"},
      {"fee rates changed", "UPDATE sys_config SET value = '{\"抖音\":10}' "
                            "WHERE key = 'platform_fee_rates'"},
      // A replacement is written hidden, marked, then shown, as the orders area writes it.
      {"an exchange's replacement shipped",
       "INSERT INTO live_order(id, order_no, session_id, anchor_name, goods_amount, "
       "total_amount, deleted, created_at) VALUES(9100, 'P3-HH1', 2, '小美', 500, 500, 1, "
       "'2026-12-20 21:30:00');"
       "INSERT INTO order_replacement(order_id, after_sale_id, original_order_id, seq) "
       "VALUES(9100, 2, 4007, 1);"
       "UPDATE live_order SET deleted = 0 WHERE id = 9100;"
       "INSERT INTO live_order_item(order_id, product_id, sku_id, qty, amount, cost_price) "
       "VALUES(9100, 1, 2, 1, 500, 420);"
       "INSERT INTO ship_cost(ship_id, order_id, cost) VALUES(7, 9100, 600);"
       "UPDATE live_order SET status = '已发货' WHERE id = 9100"},
      {"a claim on the replacement", "INSERT INTO after_sale(order_id, sku_id, type, qty, "
                                     "status, is_restock) VALUES(9100, 2, '退货退款', 1, "
                                     "'已完成', 1)"},
      {"the replacement closed", "UPDATE live_order SET status = '已关闭' WHERE id = 9100"},
      {"order removed before its lines", "DELETE FROM live_order WHERE id = 4030"},
      {"order with the orphan lines' id",
       "INSERT INTO live_order(id, order_no, session_id, anchor_name, goods_amount, "
       "created_at) VALUES(4030, 'N2', 3, '阿强', 700, '2026-12-20 09:00:00')"},
      {"lines removed before their order",
       "DELETE FROM live_order_item WHERE order_id = 8220; DELETE FROM live_order WHERE id = 8220"},
  };
  for (const auto& [what, sql] : writes) {
    SCOPED_TRACE(what);
    run(sql);
    expectKeptMatchFresh();
  }
  // The samples of each session's anchor returned within its days, to no end while it runs.
  for (const auto& [session, loss] : {std::pair{2, 2200 + 1100}, {3, 900}, {4, 70}})
    EXPECT_EQ((*oneSessionProfit(*h_, session, Source::kept))["sample_loss"], loss) << session;
  // The terms of tomorrow price the blocks priced today anew.
  ASSERT_TRUE(priceSessionSums(*h_));
  // The day moves on with no write and no further pricing. The 20 % term on product 3 now applies
  // to 小美, so commission kept from the 20th no longer fits, and the answers must notice this from
  // the terms themselves.
  clock::setFixedNow("2026-12-21 09:00:00");
  expectKeptMatchFresh();
  // A rolled-back write leaves nothing behind in the kept sums either.
  {
    // The transaction is never committed, so leaving this scope rolls it back. It has to end
    // before the comparison below, whose functions take the connection themselves.
    auto tx = m_->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec("UPDATE live_order SET goods_amount = 1, status = '已关闭'"));
    ASSERT_TRUE(tx->exec("DELETE FROM ship_cost"));
    ASSERT_TRUE(tx->exec("DELETE FROM live_order_item WHERE order_id = 4003"));
  }
  expectKeptMatchFresh();
  // Without orders the sessions still carry their own costs and lost samples, so the figures
  // compared are not simply all zero.
  run("DELETE FROM live_order");
  expectKeptMatchFresh();
}

// Pricing writes every block with an anchor as priced by its anchor's terms of today, and the
// answers then read the kept commission: a kept figure changed behind the upkeep's back shows,
// until a write to the block's orders, or other terms, mark it for pricing again.
TEST_F(ProfitKeptSums, PricedBlocksAreReadUntilAWriteOrOtherTermsMarkThem) {
  run(kSeed);
  // Session 2 serves as the probe because its orders are all 小美's and lie in three blocks, which
  // gives it exactly three rows in session_sums.
  const auto commission = [&](Source source) {
    return (*oneSessionProfit(*h_, 2, source))["commission"].get<int64_t>();
  };
  // An empty terms column marks a row as not priced yet, which is how the seed's writes leave it.
  // Rows without an anchor are left out of the count, since pricing is for blocks with one.
  EXPECT_GT(count("SELECT COUNT(1) FROM session_sums WHERE anchor_name > '' AND terms = ''"), 0);
  // The answers price the unpriced blocks for themselves and write nothing.
  const auto keptRows = [&] {
    return m_->DB()
        .queryMaps("SELECT * FROM session_sums ORDER BY session_id, anchor_name, "
                   "id_block")
        ->dump();
  };
  const std::string before = keptRows();
  ASSERT_TRUE(sessionProfits(*h_, {}, Source::kept));
  ASSERT_TRUE(oneSessionProfit(*h_, 2, Source::kept));
  EXPECT_EQ(keptRows(), before);
  ASSERT_TRUE(priceSessionSums(*h_));
  EXPECT_EQ(count("SELECT COUNT(1) FROM session_sums WHERE anchor_name > '' AND terms = ''"), 0);
  expectKeptMatchFresh();
  // One cent too much in each row makes the source visible: the kept answer exceeds the fresh one
  // by one cent for each of the session's blocks that is read as priced, and by nothing for a
  // block priced anew.
  run("UPDATE session_sums SET commission = commission + 1");
  const int64_t blocks = count("SELECT COUNT(1) FROM session_sums WHERE session_id = 2");
  ASSERT_EQ(blocks, 3);
  EXPECT_EQ(commission(Source::kept), commission(Source::fresh) + 3);
  // A shipment or its freight changes no commission and leaves the block priced.
  run("UPDATE live_order SET status = '已收货' WHERE id = 4003;"
      "INSERT INTO ship_cost(ship_id, order_id, cost) VALUES(9, 4003, 10)");
  EXPECT_EQ(commission(Source::kept), commission(Source::fresh) + 3);
  // A changed refund, unlike a shipment, marks the block of order 4003 for pricing again. That
  // block loses its extra cent while the other two keep theirs: 3 - 1 = 2.
  run("UPDATE live_order SET refund_amount = 10 WHERE id = 4003");
  EXPECT_EQ(commission(Source::kept), commission(Source::fresh) + 2);
  // The row is written but says what it said before, so the blocks must still pass as priced: the
  // content of the terms counts, not that their table was written to.
  run("UPDATE commission_rule SET value = 12.5 WHERE value = 12.5"); // the same terms
  EXPECT_EQ(commission(Source::kept), commission(Source::fresh) + 2);
  // This is 小美's anchor-wide rate, and all three blocks of session 2 belong to that anchor, so
  // each is priced anew and the last two extra cents go.
  run("UPDATE commission_rule SET value = 13 WHERE value = 12.5");
  EXPECT_EQ(commission(Source::kept), commission(Source::fresh));
}

// The table and every trigger, as a version without them leaves a file.
std::string dropSessionSums() {
  // The triggers sit on the tables of orders, lines, claims and freight, so dropping session_sums
  // alone would leave them behind, to fire against a missing table at the next write. Hence they
  // go by name and before the table: 3 × 2 × 3 = 18 from the nested loops and four on the orders.
  std::string sql;
  // DROP TRIGGER without IF EXISTS fails in SQLite on an unknown name, so a trigger that is
  // renamed or removed has to be followed here.
  for (const char* table : {"live_order_item", "after_sale", "ship_cost"})
    for (const char* when : {"before", "after"})
      for (const char* event : {"insert", "delete", "update"})
        sql += std::string("DROP TRIGGER session_sums_") + table + "_" + when + "_" + event + ";";
  for (const char* trigger :
       {"order_insert", "order_delete", "order_before_update", "order_after_update"})
    sql += std::string("DROP TRIGGER session_sums_") + trigger + ";";
  return sql + "DROP TABLE session_sums;";
}

// A backup from a version without the kept sums, restored over the file, and a file that lost
// a trigger and was written to meanwhile: the sums are built again from what they hold.
TEST_F(ProfitKeptSums, RebuiltAfterARestoreOrALostTrigger) {
  run(kSeed);
  ASSERT_TRUE(priceSessionSums(*h_));
  const std::string backup = dir_.path() + "/b.db";
  ASSERT_TRUE(m_->BackupTo(backup));
  // The backup was taken with the table and triggers in place, so they are removed from it by
  // hand. The write that follows then reaches the orders and lines without touching any sums.
  writeSql(backup, dropSessionSums());
  writeSql(backup, "UPDATE live_order SET goods_amount = 1 WHERE id = 4006;"
                   "INSERT INTO live_order_item(order_id, product_id, sku_id, qty, amount, "
                   "cost_price) VALUES(4006, 1, 1, 6, 600, 77)");
  run("UPDATE live_order SET status = '已关闭'"); // only in the live file
  // Sums carried over from the live file would count every order as closed, and the backup has
  // none, so the right figures can only come from building them again from the restored rows.
  ASSERT_TRUE(m_->RestoreFrom(backup));
  EXPECT_GT(count("SELECT COUNT(1) FROM session_sums WHERE session_id = 2"), 0);
  expectKeptMatchFresh();

  // Everything that uses the manager goes first, then the manager closes the file, so that the
  // next script writes to k.db without a connection of the fixture still open.
  h_.reset();
  kept_.reset();
  ASSERT_TRUE(m_->Close());
  m_.reset();
  // The trigger goes first, so the 4321 reaches ship_cost but is not added to session_sums. The
  // sums are then wrong although their table is there, and what tells of it is the missing
  // trigger.
  writeSql(dir_.path() + "/k.db", "DROP TRIGGER session_sums_ship_cost_after_insert;"
                                  "INSERT INTO ship_cost(ship_id, order_id, cost) "
                                  "VALUES(50, 4003, 4321)");
  SetUp();
  // Session 2 has a single row in block 0, so one value is read. It should come to 800 for order
  // 4003, 650 for 4007 and the 4321 added without the trigger, 5771 in all; sums not built again
  // would stop at 1450.
  EXPECT_EQ(count("SELECT freight_cost FROM session_sums WHERE session_id = 2 AND id_block = 0"),
            count("SELECT SUM(cost) FROM ship_cost c JOIN live_order o ON o.id = c.order_id "
                  "WHERE o.session_id = 2 AND o.id < 4096 AND o.deleted = 0 "
                  "AND o.status <> '已关闭'"));
  expectKeptMatchFresh();
}

} // namespace
} // namespace cv::profit
