/*
 * Drives orders through the test API with the clock pinned and checks their ship-by time, overdue
 * mark, overdue filters and dashboard count. Every test begins at 2026-12-20 10:00:00 with one SKU
 * of 100 units, and time passes only when a test pins a later moment. A mark of 0 means there is
 * still time, 1 the last six hours, 2 past due.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"

#include <string>
#include <vector>

namespace cv::testing {
namespace {

class OrdersShipDeadline : public ApiFixture {
protected:
  void SetUp() override {
    ApiFixture::SetUp();
    clock::setFixedNow("2026-12-20 10:00:00");
    // Comes after the base set-up because it writes to the fixture's database, found through
    // dbPath().
    sku_ = seedSku(dbPath(), {.stock = 100});
  }
  int64_t order() {
    Json body = {{"session_id", sqlInt("SELECT id FROM live_session WHERE is_system = 1")},
                 {"buyer_nickname", "阿花"},
                 {"items", {{{"sku_id", sku_}, {"qty", 1}, {"price", 1000}}}}};
    return okData(post("/orders", body))["id"];
  }
  // id -> overdue mark of every listed order.
  std::vector<std::pair<int64_t, int64_t>> marks(const std::string& query = "") {
    // Pairs keep the order of the list, so comparing them also checks sorting and that no other
    // order slipped in.
    std::vector<std::pair<int64_t, int64_t>> out;
    const Json list = okData(get("/orders" + query))["list"];
    for (const auto& row : list)
      out.emplace_back(row["id"].get<int64_t>(), row["overdue"].get<int64_t>());
    return out;
  }
  int64_t dashboardOverdue() { return okData(get("/stats/dashboard"))["overdue_ship"]; }

  int64_t sku_ = 0;
};

// The first case edge follows from the warning span of 48 - 6 = 42 hours: 2026-12-22 04:00:00 less
// 42 hours is exactly the entry time, while one second earlier falls short of it.
TEST_F(OrdersShipDeadline, MarksChangeAtTheExactEdges) {
  const int64_t id = order(); // entered 2026-12-20 10:00:00, due 48 hours later
  Json row = okData(get("/orders"))["list"][0];
  EXPECT_EQ(row["ship_due_at"], "2026-12-22 10:00:00");
  struct Case {
    const char* now;
    int64_t mark;
  } cases[] = {
      {"2026-12-22 03:59:59", 0},
      {"2026-12-22 04:00:00", 1}, // 6 hours before the deadline
      {"2026-12-22 10:00:00", 1},
      {"2026-12-22 10:00:01", 2}, // the deadline itself, then past
  };
  for (const auto& c : cases) {
    clock::setFixedNow(c.now);
    EXPECT_EQ(marks(), (std::vector<std::pair<int64_t, int64_t>>{{id, c.mark}})) << c.now;
    // The filter value is a lower bound: 1 lists marks 1 and 2, while 2 lists only orders past
    // due, the same ones the dashboard counts.
    EXPECT_EQ(marks("?overdue=1").size(), c.mark >= 1 ? 1u : 0u) << c.now;
    EXPECT_EQ(marks("?overdue=2").size(), c.mark == 2 ? 1u : 0u) << c.now;
    EXPECT_EQ(dashboardOverdue(), c.mark == 2 ? 1 : 0) << c.now;
  }

  // A shipped order has no deadline.
  okData(post("/orders/" + std::to_string(id) + "/ship",
              {{"express_company", "顺丰速运"}, {"express_no", "SF1"}}));
  // The clock still stands one second past the deadline, so the mark falls from 2 to 0 because of
  // the shipping alone.
  row = okData(get("/orders"))["list"][0];
  EXPECT_EQ(row["ship_due_at"], "");
  EXPECT_EQ(row["overdue"], 0);
  EXPECT_EQ(marks("?overdue=1").size(), 0u);
  EXPECT_EQ(dashboardOverdue(), 0);
}

TEST_F(OrdersShipDeadline, TheSettingMovesTheDeadlineAndIsChecked) {
  const int64_t id = order();
  struct Case {
    const char* what;
    Json value;
  } refused[] = {{"zero", "0"},     {"above 720", "721"}, {"a fraction", "1.5"}, {"a sign", "+24"},
                 {"blanks", " 24"}, {"a word", "一天"},   {"empty", ""}};
  // Each refused request also carries a valid company name; finding it unchanged below proves that
  // the request is rejected as a whole.
  for (const auto& c : refused)
    EXPECT_FAIL(put("/config", {{"ship_deadline_hours", c.value}, {"company_name", "改了"}}),
                "发货时限须为 1 到 720 小时")
        << c.what;
  EXPECT_EQ(sql("SELECT value FROM sys_config WHERE key IN ('ship_deadline_hours', "
                "'company_name') ORDER BY key"),
            Json::parse(R"([{"value":"檀森软件"},{"value":"48"}])"));

  // 720 hours are 30 days, and the order placed under the 48-hour setting moves with the new
  // value.
  okData(put("/config", {{"ship_deadline_hours", "720"}}));
  EXPECT_EQ(okData(get("/orders"))["list"][0]["ship_due_at"], "2027-01-19 10:00:00");
  okData(put("/config", {{"ship_deadline_hours", "1"}}));
  // With one hour the last-6-hours mark covers every waiting order from its entry.
  EXPECT_EQ(okData(get("/orders"))["list"][0]["ship_due_at"], "2026-12-20 11:00:00");
  // The warning span is now 1 - 6 = -5 hours, which shifts forward: warn_from becomes 15:00, later
  // than any order entered by now.
  EXPECT_EQ(marks(), (std::vector<std::pair<int64_t, int64_t>>{{id, 1}}));
  clock::setFixedNow("2026-12-20 11:00:01");
  EXPECT_EQ(marks(), (std::vector<std::pair<int64_t, int64_t>>{{id, 2}}));
}

TEST_F(OrdersShipDeadline, OldestFirstSortsByEntryTime) {
  const int64_t a = order(), b = order(), c = order();
  // All three orders share the pinned entry time, so one is aged directly in the database. The
  // other two still tie and come out by ascending id.
  writeSql(dbPath(), "UPDATE live_order SET created_at = '2026-12-18 09:00:00' WHERE id = " +
                         std::to_string(c));
  std::vector<int64_t> newest, oldest;
  const Json byId = okData(get("/orders"))["list"];
  const Json byAge = okData(get("/orders?sort=oldest&status=%E5%BE%85%E5%8F%91%E8%B4%A7"))["list"];
  for (const auto& row : byId)
    newest.push_back(row["id"]);
  for (const auto& row : byAge)
    oldest.push_back(row["id"]);
  EXPECT_EQ(newest, (std::vector<int64_t>{c, b, a}));
  EXPECT_EQ(oldest, (std::vector<int64_t>{c, a, b}));
  // Order c was due at 09:00 on the 20th and is three hours late; a and b are only two hours old.
  clock::setFixedNow("2026-12-20 12:00:00");
  EXPECT_EQ(marks("?overdue=2"), (std::vector<std::pair<int64_t, int64_t>>{{c, 2}}));
  EXPECT_EQ(okData(get("/orders?overdue=2"))["total"], 1);
}

} // namespace
} // namespace cv::testing
