// The ranking and the paged statement answered from the sums kept per anchor and day
// (commission_day) against the same answers computed from the orders and their lines, after
// every kind of write to orders, lines and terms, a change of day, a rolled-back write and a
// restored backup.
#include "areas/commission/commission.h"
#include "areas/stats/recent_orders.h"
#include "base/clock.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"
#include "testing/sqlite_seed.h"

#include <gtest/gtest.h>

namespace cv::commission {
namespace {

using testing::TempDir;
using testing::writeSql;

// Windows of whole days (answered from the kept days), windows that cut a day (whose orders
// are summed afresh), bounds that are not dates, and no window at all.
const std::vector<std::pair<std::string, std::string>> kWindows = {
    {"", ""},
    {"2026-12-01", "2026-12-31"},
    {"2026-12-20", "2026-12-20"},
    {"2026-12-20 09:00:00", "2026-12-21"},
    {"", "2026-11-30"},
    {" 2026-12-01 ", ""},
    {"2026-12-20 10:00:00", "2026-12-20 10:00:00"},
    {"2026-12", "2026-12-20 24:00:00"},
    {"2026-12-20T", ""},
};

// " 小美" with its leading blank is an anchor of its own (order 6 of the seed) and must not be
// merged with "小美"; "nobody" has no orders and checks the empty statement.
const std::vector<std::string> kAnchors = {"小美", "阿强", " 小美", "nobody"};

class CommissionKeptSums : public ::testing::Test {
protected:
  void SetUp() override {
    // The windows and the dated terms of the seed are laid around this day: the fixed term of
    // product 2 is in its last day, and the percent term of product 3 starts tomorrow.
    clock::setFixedNow("2026-12-20 10:00:00");
    auto opened = Manager::Open(dir_.path() + "/k.db");
    // A fatal failure in SetUp keeps the test body from running, so no test reaches a null m_ or
    // h_.
    ASSERT_TRUE(opened) << opened.error().msg;
    m_ = std::move(*opened);
    kept_ = std::make_unique<stats::KeptMonth>(*m_);
    h_ = std::make_unique<Handler>(Handler{*m_, sessions_, paths_, *kept_});
  }
  // The fixed time is not part of the fixture object; left in place it would carry over into the
  // next test of the same process.
  void TearDown() override { clock::setFixedNow(std::nullopt); }

  // The assertion leaves only this helper: the test is marked as failed, but its caller goes on
  // with the next statement.
  void run(const std::string& sql) {
    const auto done = m_->DB().execScript(sql);
    ASSERT_TRUE(done) << done.error().msg << "\n" << sql;
  }

  enum class Pricing { finishes, stops };

  // The answers from the kept days against the fresh ones, both while the days that writes
  // marked are summed from their orders and once they are priced again.
  void expectKeptMatchFresh(Pricing pricing = Pricing::finishes) {
    expectAnswersMatch();
    const auto priced = priceKeptDays(*h_);
    EXPECT_EQ(bool(priced), pricing == Pricing::finishes);
    expectAnswersMatch();
  }

  void expectAnswersMatch() {
    for (const auto& [start, end] : kWindows) {
      SCOPED_TRACE(start + " .. " + end);
      const auto kept = anchorRanking(*h_, start, end, Source::kept);
      const auto fresh = anchorRanking(*h_, start, end, Source::fresh);
      ASSERT_TRUE(kept && fresh);
      EXPECT_EQ(kept->dump(), fresh->dump());
      for (const std::string& anchor : kAnchors)
        for (const Page& page : {Page{1, 20, 0}, Page{3, 2, 4}}) {
          SCOPED_TRACE(anchor + " page " + std::to_string(page.page));
          const auto keptPage = statementPage(*h_, anchor, start, end, page, Source::kept);
          const auto freshPage = statementPage(*h_, anchor, start, end, page, Source::fresh);
          ASSERT_TRUE(keptPage && freshPage);
          EXPECT_EQ(keptPage->dump(), freshPage->dump());
        }
    }
  }

  TempDir dir_;
  std::unique_ptr<Manager> m_;
  auth::Service sessions_;
  config::Paths paths_;
  std::unique_ptr<stats::KeptMonth> kept_;
  std::unique_ptr<Handler> h_;
};

// Two anchors over seventy-five days (priced over several transactions), orders at times that are
// not regular, an anchor name with a leading blank, and terms that end today and start tomorrow.
constexpr const char* kSeed = R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)
INSERT INTO live_order(id, order_no, anchor_name, status, goods_amount, freight, total_amount,
                       refund_amount, created_at, buyer_nickname)
SELECT 100 + i, 'G' || i, CASE WHEN i % 3 = 0 THEN '阿强' ELSE '小美' END,
       CASE i % 7 WHEN 0 THEN '已关闭' WHEN 1 THEN '已退款' ELSE '已发货' END,
       1000 + i * 37, 500, 1500 + i * 37, CASE WHEN i % 4 = 0 THEN 333 ELSE 0 END,
       date('2026-12-21', '-' || (i / 2) || ' days') || printf(' %02d:00:00', i % 24), 'buyer'
FROM n;
INSERT INTO live_order(id, order_no, anchor_name, goods_amount, total_amount, refund_amount,
                       created_at, buyer_nickname) VALUES
  (1, 'I1', '小美', 1000, 1000, 0, '2026-12-20', 'say "hi"'),
  (2, 'I2', '小美', 2000, 2000, 700, '2026-12-20T08:00:00', 'b'),
  (3, 'I3', '小美', 3000, 3000, 0, '', 'c'),
  (4, 'I4', '小美', 4000, 4000, 0, '2026-12-20 24:00:00', 'd'),
  (5, 'I5', '小美', 5000, 5000, 0, '2026-12-20 09:30', 'e'),
  (6, 'I6', ' 小美', 6000, 6000, 6500, '2026-12-20 10:00:00', 'f');
INSERT INTO live_order_item(order_id, product_id, qty, amount)
SELECT id, id % 5 + 1, 1, goods_amount * 2 / 3 FROM live_order;
INSERT INTO live_order_item(order_id, product_id, qty, amount)
SELECT id, id % 3 + 1, id % 4 > 0, goods_amount - goods_amount * 2 / 3 FROM live_order;
INSERT INTO commission_rule(anchor_name, product_id, rule_type, value, start_date, end_date)
VALUES ('小美', 0, 'percent', 12.5, '', ''),
       ('小美', 2, 'fixed', 3, '2026-12-01', '2026-12-20'),
       ('小美', 3, 'percent', 20, '2026-12-21', ''),
       ('阿强', 1, 'fixed', 1.5, '', '');)";

TEST_F(CommissionKeptSums, AnswerAsAFreshComputationAfterEveryKindOfWrite) {
  // For example, i = 2 gives order 102 of 小美, one day before 2026-12-21 at 02:00:00, with goods of
  // 1000 + 2 * 37 = 1074.
  run(kSeed);
  expectKeptMatchFresh();

  // The writes build on each other in this order, and none is undone between steps. Order 107
  // starts as 已关闭 (7 % 7 = 0), so it can be reopened; order 110 must be deleted before it is
  // brought back; and order 124 must be gone before its id is used again.
  const std::vector<std::pair<const char*, std::string>> writes = {
      {"new order",
       "INSERT INTO live_order(id, order_no, anchor_name, goods_amount, total_amount, created_at) "
       "VALUES(400, 'N400', '小美', 900, 900, '2026-12-20 11:00:00');"
       "INSERT INTO live_order_item(order_id, product_id, qty, amount) VALUES(400, 2, 1, 900)"},
      {"amended figures", "UPDATE live_order SET goods_amount = 1200, total_amount = 1700, "
                          "refund_amount = 250 WHERE id = 102"},
      {"cancelled", "UPDATE live_order SET status = '已关闭' WHERE id = 104"},
      {"reopened", "UPDATE live_order SET status = '待发货' WHERE id = 107"},
      {"refunded", "UPDATE live_order SET status = '已退款', refund_amount = 800 WHERE id = 105"},
      {"shipped (both counted)", "UPDATE live_order SET status = '已收货' WHERE id = 102"},
      {"soft-deleted", "UPDATE live_order SET deleted = 1 WHERE id = 110"},
      {"brought back", "UPDATE live_order SET deleted = 0 WHERE id = 110"},
      {"moved date", "UPDATE live_order SET created_at = '2026-11-02 08:00:00' WHERE id = 111"},
      {"moved to an irregular time",
       "UPDATE live_order SET created_at = '2026-12-19' WHERE id = 112"},
      {"moved to a regular time", "UPDATE live_order SET created_at = '2026-12-19 23:59:59' "
                                  "WHERE id = 2"},
      {"changed anchor", "UPDATE live_order SET anchor_name = '阿强' WHERE id = 113"},
      {"line amount and quantity", "UPDATE live_order_item SET amount = 777, qty = 2 "
                                   "WHERE order_id = 114"},
      {"line without quantity", "UPDATE live_order_item SET qty = 0 WHERE order_id = 116"},
      {"line product changed to a fixed term", "UPDATE live_order_item SET product_id = 2 "
                                               "WHERE order_id = 117"},
      {"lines renumbered, the fixed one first",
       "UPDATE live_order_item SET id = id + 100000 WHERE order_id = 118 AND product_id <> 2"},
      {"line moved to another order", "UPDATE live_order_item SET order_id = 119 "
                                      "WHERE id = (SELECT MIN(id) FROM live_order_item "
                                      "WHERE order_id = 120)"},
      {"line removed", "DELETE FROM live_order_item WHERE order_id = 121"},
      {"line added", "INSERT INTO live_order_item(order_id, product_id, qty, amount) "
                     "VALUES(122, 3, 1, 5000)"},
      {"order renumbered", "UPDATE live_order SET id = 5000 WHERE id = 123"},
      {"order removed before its lines", "DELETE FROM live_order WHERE id = 124"},
      {"order with the orphan lines' id",
       "INSERT INTO live_order(id, order_no, anchor_name, goods_amount, total_amount, created_at) "
       "VALUES(124, 'N124', '阿强', 100, 100, '2026-12-18 08:00:00')"},
      {"figures written as fractions and text",
       "UPDATE live_order SET total_amount = 123.9, refund_amount = '40' WHERE id = 125;"
       "UPDATE live_order_item SET amount = 99.5 WHERE order_id = 126"},
      {"many days at once", "UPDATE live_order SET refund_amount = refund_amount + 1 "
                            "WHERE anchor_name = '小美' AND id % 2 = 0"},
      {"rule created", "INSERT INTO commission_rule(anchor_name, product_id, rule_type, value) "
                       "VALUES('阿强', 0, 'percent', 7)"},
      {"rule changed", "UPDATE commission_rule SET value = 4 WHERE anchor_name = '阿强' "
                       "AND product_id = 1"},
      {"rule deleted", "UPDATE commission_rule SET deleted = 1 WHERE anchor_name = '小美' "
                       "AND product_id = 0"},
      {"default changed", "UPDATE sys_config SET value = 'fixed' WHERE key = 'commission_type';"
                          "UPDATE sys_config SET value = '0.5' WHERE key = 'commission_value'"},
      {"every order of a day removed",
       "DELETE FROM live_order WHERE substr(created_at, 1, 10) = '2026-12-10'"},
  };
  for (const auto& [what, sql] : writes) {
    SCOPED_TRACE(what);
    run(sql);
    // Comparing after each write, not once at the end, brings the kept days up to date again, so
    // the next write meets settled sums and a mismatch points to the write named in the trace.
    expectKeptMatchFresh();
  }
  // The day changes: the fixed term of product 2 ends, the percent of product 3 begins.
  clock::setFixedNow("2026-12-21 00:00:01");
  // No row was written since the last comparison; only the clock moved, so the kept sums have to
  // follow the terms in force and not just the marks left by writes.
  expectKeptMatchFresh();
  clock::setFixedNow("2027-01-05 08:00:00");
  // The seed's dated terms resolve as they did on 2026-12-21, so this checks a change of day that
  // ends or starts none of them.
  expectKeptMatchFresh();
  // Written by another connection, as an older version would write.
  writeSql(m_->Path(), "UPDATE live_order SET goods_amount = goods_amount + 11 WHERE id = 130");
  // The triggers are stored in the database file, so they fire for the other connection's write
  // too.
  expectKeptMatchFresh();
  // A rolled-back write leaves nothing behind in the kept days either.
  {
    // The braces end the transaction: tx is destroyed without a commit before the comparison reads
    // again.
    auto tx = m_->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec("UPDATE live_order SET total_amount = 1, anchor_name = '阿强'"));
  }
  expectKeptMatchFresh();
  run("DELETE FROM live_order");
  // With no orders left, a kept day that outlived its orders would show up as an anchor in the
  // ranking.
  expectKeptMatchFresh();
}

// The all-time ranking and whole days read the kept days: a figure changed behind the
// triggers' back shows, while a window that cuts the day sums its orders, as does a day marked
// by a write.
TEST_F(CommissionKeptSums, WholeDaysReadTheKeptSums) {
  run(kSeed);
  // This first comparison also fills the kept days; without it the UPDATE below would have no row
  // to alter.
  expectKeptMatchFresh();
  run("UPDATE commission_day SET commission = commission + 100 "
      "WHERE anchor_name = '阿强' AND day = '2026-12-20'");
  const auto commission = [&](const char* start, const char* end, Source source) {
    const auto ranking = anchorRanking(*h_, start, end, source);
    for (const Json& a : *ranking)
      if (a["anchor_name"] == "阿强") return toInt(a["commission"]);
    // Reached when the anchor is not in the ranking. A kept -1 cannot equal a fresh -1 + 100, so a
    // missing anchor fails those comparisons. The type is spelled out because both returns of the
    // lambda must agree.
    return int64_t{-1};
  };
  EXPECT_EQ(commission("", "", Source::kept), commission("", "", Source::fresh) + 100);
  EXPECT_EQ(commission("2026-12-20", "", Source::kept),
            commission("2026-12-20", "", Source::fresh) + 100);
  // Starting one second after midnight cuts 2026-12-20, so its altered row is not used and the
  // extra 100 disappears.
  EXPECT_EQ(commission("2026-12-20 00:00:01", "", Source::kept),
            commission("2026-12-20 00:00:01", "", Source::fresh));
  run("UPDATE live_order SET refund_amount = refund_amount WHERE id = 102"); // marks nothing
  EXPECT_EQ(commission("", "", Source::kept), commission("", "", Source::fresh) + 100);
  // This hits order 103 alone (i = 3, so 3 / 2 = 1 day before 2026-12-21). A real change marks the
  // day, and pricing it again overwrites the extra 100.
  run("UPDATE live_order SET refund_amount = refund_amount + 1 WHERE anchor_name = '阿强' "
      "AND substr(created_at, 1, 10) = '2026-12-20'");
  EXPECT_EQ(commission("", "", Source::kept), commission("", "", Source::fresh));
}

// Pricing stopped half-way keeps the days priced so far; the reports answer from the orders
// meanwhile, and a later pricing prices the rest, as well as a priced day a write marked between.
TEST_F(CommissionKeptSums, PricingStoppedHalfWayResumes) {
  run(kSeed);
  const auto days = [&](const char* where) {
    return toInt((*m_->DB().queryMaps(std::string("SELECT COUNT(*) AS n FROM commission_day "
                                                  "WHERE ") +
                                      where))[0]["n"]);
  };
  run("CREATE TEMP TRIGGER stop_pricing BEFORE INSERT ON commission_day "
      "WHEN new.terms <> '' AND new.day >= '2026-12-01' BEGIN SELECT RAISE(ABORT, 'stop'); END");
  expectKeptMatchFresh(Pricing::stops);
  EXPECT_GT(days("terms <> '' AND day < '2026-12-01'"), 0);
  EXPECT_GT(days("terms = '' AND day >= '2026-12-01'"), 0);
  run("UPDATE live_order SET refund_amount = refund_amount + 5 WHERE id = 242");
  EXPECT_GT(days("terms = '' AND day < '2026-12-01'"), 0);
  run("DROP TRIGGER stop_pricing");
  expectKeptMatchFresh();
  EXPECT_EQ(days("terms = ''"), 0);
}

// The ranking and the statements, paged or whole, only read: over days that writes marked and
// terms that changed since the days were priced, they leave the kept days as they were and
// answer as the orders do; the pricing outside them is what writes.
TEST_F(CommissionKeptSums, ReportsWriteNothing) {
  run(kSeed);
  ASSERT_TRUE(priceKeptDays(*h_));
  run("UPDATE live_order SET refund_amount = refund_amount + 1 WHERE id % 5 = 0;"
      "UPDATE commission_rule SET value = 4 WHERE anchor_name = '阿强'");
  const auto keptDays = [&] {
    return m_->DB()
        .queryMaps("SELECT anchor_name, day, regular, orders, sales, refund, base, commission, "
                   "terms FROM commission_day ORDER BY anchor_name, day, regular")
        ->dump();
  };
  const std::string before = keptDays();
  const auto request = [](std::multimap<std::string, std::string> query) {
    Request r;
    r.method = "GET";
    r.query = std::move(query);
    return r;
  };
  for (auto r : {request({}), request({{"start", "2026-12-01"}, {"end", "2026-12-20"}})}) {
    const auto ranking = anchorRank(*h_, r);
    ASSERT_TRUE(ranking);
    EXPECT_EQ(*ranking,
              *anchorRanking(*h_, r.queryValue("start"), r.queryValue("end"), Source::fresh));
  }
  for (auto r : {request({{"anchor", "阿强"}, {"page", "2"}, {"pageSize", "5"}}),
                 request({{"anchor", "小美"}, {"start", "2026-12-10"}})})
    ASSERT_TRUE(commissionPerformance(*h_, r));
  const auto whole = computePerformance(*h_, "阿强", "", "", Source::kept);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->summary, computePerformance(*h_, "阿强", "", "", Source::fresh)->summary);
  EXPECT_TRUE(keptDays() == before) << "a report wrote the kept days";
  ASSERT_TRUE(priceKeptDays(*h_));
  EXPECT_FALSE(keptDays() == before) << "the pricing left the marked days";
  expectAnswersMatch();
}

// A backup from a version without the kept days, written to there, restored over the file.
TEST_F(CommissionKeptSums, RebuiltAfterARestore) {
  run(kSeed);
  expectKeptMatchFresh();
  const std::string backup = dir_.path() + "/b.db";
  ASSERT_TRUE(m_->BackupTo(backup));
  // The triggers go first, so the new order leaves no mark anywhere. last_insert_rowid() ties the
  // line to the order inserted just before it, so the two inserts must stay together.
  writeSql(backup,
           "DROP TRIGGER commission_day_order_insert; DROP TRIGGER commission_day_order_delete;"
           "DROP TRIGGER commission_day_order_update; DROP TRIGGER commission_day_item_insert;"
           "DROP TRIGGER commission_day_item_delete; DROP TRIGGER commission_day_item_update;"
           "DROP TABLE commission_day;"
           "INSERT INTO live_order(order_no, anchor_name, goods_amount, total_amount, created_at) "
           "VALUES('B1', '小美', 99999, 99999, '2026-12-20 08:00:00');"
           "INSERT INTO live_order_item(order_id, product_id, qty, amount) "
           "VALUES(last_insert_rowid(), 1, 1, 99999);");
  // Makes the live file differ from the backup: if its sums outlived the restore, 阿强 would be
  // missing from the ranking below.
  run("UPDATE live_order SET status = '已关闭' WHERE anchor_name = '阿强'"); // only in the live
                                                                             // file
  expectKeptMatchFresh();
  ASSERT_TRUE(m_->RestoreFrom(backup));
  const Json ranking = *anchorRanking(*h_, "2026-12-20", "2026-12-20", Source::kept);
  // The three are 小美, 阿强 with order 103, open again in the restored file, and " 小美" with order 6.
  ASSERT_EQ(ranking.size(), 3u);
  EXPECT_EQ(ranking[0]["anchor_name"], "小美");
  // Order B1 alone brings 99999, and the seeded orders of 小美 on that day lift the sum above it, so
  // both the old and the added orders must be counted.
  EXPECT_GT(toInt(ranking[0]["sales_amount"]), 99999);
  expectKeptMatchFresh();
}

} // namespace
} // namespace cv::commission
