// The dashboard and the report boards over real HTTP, on rows seeded as the order, after-sale,
// sample and session endpoints write them. The clock is pinned to Sunday 2026-12-20 10:00.
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"
#include "testing/stats_seed.h"

#include <memory>

namespace cv::testing {
namespace {

// Seeds rows straight into the database, asks the stats endpoints over HTTP and compares the JSON
// with figures worked out by hand. A test works on the fixture's database with the clock pinned,
// so "today", the trend labels and the default windows come out the same on any run. Rows go in
// through `seed` or through the API, and the answers come back through `get` and `okData`; `dash`
// wraps this for the dashboard. The dashboard tests come first, then the sales board, hot products
// and session comparison. Prices, costs and sums are in cents.
class StatsApi : public ApiFixture {
protected:
  // The base set-up runs first because the seeder works on the fixture's database, named by
  // `dbPath()`. The pinned time matters to the code under test: the trend, the default window,
  // overdue samples and the backup age are all measured from it.
  void SetUp() override {
    ApiFixture::SetUp();
    clock::setFixedNow("2026-12-20 10:00:00");
    seed = std::make_unique<StatsSeed>(dbPath());
  }
  // Reverses the order of `SetUp`: the seeder lets go of the database before the base class takes
  // its own state down.
  void TearDown() override {
    seed.reset();
    ApiFixture::TearDown();
  }

  // A product with one SKU, returned as {product id, SKU id}.
  std::pair<int64_t, int64_t> item(const std::string& name, int64_t cost = 0) {
    // The third argument of `sku` is the stock and the fourth the unit cost. Order lines carry a
    // cost of their own, so a test that checks costs gives it again in the line.
    const int64_t p = seed->product(name);
    return {p, seed->sku(p, "默认", 100, cost)};
  }

  Json dash() { return okData(get("/stats/dashboard")); }

  std::unique_ptr<StatsSeed> seed;
};

// Keeps the order of the points, so comparing the result checks the sequence of the days as well
// as their labels.
std::vector<std::string> labelsOf(const Json& points) {
  std::vector<std::string> out;
  for (const auto& p : points)
    out.push_back(p["label"]);
  return out;
}

TEST_F(StatsApi, DashboardOnAnEmptyDatabase) {
  const Json d = dash();
  for (const char* card :
       {"today_orders", "today_sales", "pending_ship", "pending_after", "live_count", "stock_warn"})
    EXPECT_EQ(d["cards"][card], 0) << card;
  // Today is one of the seven points, so the first is 20 - 6 = 14 December. The same rule starts
  // the thirty points 29 days back, on 21 November.
  EXPECT_EQ(labelsOf(d["trend7"]), (std::vector<std::string>{"12-14", "12-15", "12-16", "12-17",
                                                             "12-18", "12-19", "12-20"}));
  ASSERT_EQ(d["trend30"].size(), 30u);
  EXPECT_EQ(d["trend30"].front()["label"], "11-21");
  EXPECT_EQ(d["trend30"].back()["label"], "12-20");
  // A day without orders still has its point with zeros, unlike on the sales board, which leaves
  // such days out.
  for (const auto& p : d["trend30"]) {
    EXPECT_EQ(p["orders"], 0);
    EXPECT_EQ(p["amount"], 0);
  }
  for (const char* list :
       {"pie", "pending_ship_list", "pending_sample_list", "pending_after_list", "live_sessions"})
    EXPECT_EQ(d[list], Json::array()) << list;
  EXPECT_EQ(d["last_backup_time"], "");
  EXPECT_EQ(d["backup_due"], true);
  // -1 stands for "no readable backup time" and comes together with a due reminder, so it must not
  // be taken for a number of days.
  EXPECT_EQ(d["backup_days"], -1);
}

TEST_F(StatsApi, DashboardCountsOnlyCountedOrders) {
  const auto [p, k] = item("卫衣");
  // The fields are product id, SKU id, line name, quantity, unit price and unit cost: one piece at
  // 10000.
  const LineSeed line{p, k, "卫衣", 1, 10000, 0};
  seed->order({.created_at = "2026-12-20 08:00:00", .status = "待发货", .lines = {line}});
  // A fully refunded order still counts with what it was sold for: 10000 for the line and 500
  // freight make 10500. With the 10000 of the 08:00 order, today's sales are 20500.
  seed->order({.created_at = "2026-12-20 09:00:00",
               .status = "已退款",
               .freight = 500,
               .refund_amount = 10500,
               .lines = {line}});
  seed->order({.created_at = "2026-12-20 09:10:00", .status = "已关闭", .lines = {line}});
  seed->order(
      {.created_at = "2026-12-20 09:20:00", .status = "待发货", .deleted = true, .lines = {line}});
  // One second before today: it must miss the cards of today, yet count in yesterday's point, in
  // the pie and among the orders waiting for shipment.
  seed->order({.created_at = "2026-12-19 23:59:59", .status = "待发货", .lines = {line}});
  seed->order({.created_at = "2026-12-21 00:00:00", .lines = {line}}); // after today

  const Json d = dash();
  EXPECT_EQ(d["cards"]["today_orders"], 2);
  EXPECT_EQ(d["cards"]["today_sales"], 20500); // the refunded order with its full total
  EXPECT_EQ(d["cards"]["pending_ship"], 2);    // any day, not deleted
  const Json& today = d["trend7"].back();
  EXPECT_EQ(today["orders"], 2);
  EXPECT_EQ(today["amount"], 20500);
  // Index 5 of the seven points is yesterday, 19 December.
  EXPECT_EQ(d["trend7"][5]["orders"], 1);
  int64_t all = 0;
  for (const auto& point : d["trend30"])
    all += toInt(point["orders"]);
  EXPECT_EQ(all, 3); // the order of tomorrow falls on no point
  // One piece from each of four orders: two of today, one of yesterday and the one of tomorrow.
  // The mix has no upper bound, so its 4 differs from the 3 orders of the trend on purpose.
  EXPECT_EQ(d["pie"], Json::parse(R"([{"name":"卫衣","value":4}])"));
  // Newest first, only orders waiting for shipment.
  ASSERT_EQ(d["pending_ship_list"].size(), 2u);
  // This order has the older `created_at` but was seeded later, so "newest" goes by the order of
  // insertion and not by the order's time.
  EXPECT_EQ(d["pending_ship_list"][0]["created_at"], "2026-12-19 23:59:59");
  EXPECT_EQ(d["pending_ship_list"][1]["total_amount"], 10000);
}

TEST_F(StatsApi, DashboardCountersOfOpenWork) {
  // The second argument is the product's warning level. A SKU is counted when its stock is at or
  // below that level, so A with 5 counts and B with 6 does not.
  const int64_t atLevel = seed->product("到预警线", 5);
  seed->sku(atLevel, "A", 5);
  seed->sku(atLevel, "B", 6);
  // With stock 0 this SKU would be under the level, so it shows that a deleted SKU is left out.
  // The SKU of the deleted product below checks the same for the product.
  seed->sku(atLevel, "已删", 0, 0, true);
  seed->sku(seed->product("零预警", 0), "A", 0);
  seed->sku(seed->product("已删商品", 5, true), "A", 1);

  const auto [p, k] = item("外套");
  const int64_t order =
      seed->order({.status = "退款中", .buyer = "阿花", .lines = {{p, k, "外套"}}});
  // Of the four states, 待处理 and 处理中 are open work; the completed and the rejected case must be
  // missing from both the card and the list.
  seed->afterSale({.order_id = order, .sku_id = k, .status = "待处理"});
  seed->afterSale({.order_id = order, .sku_id = k, .status = "处理中"});
  seed->afterSale({.order_id = order, .sku_id = k, .status = "已完成"});
  seed->afterSale({.order_id = order, .sku_id = k, .status = "已拒绝"});

  const int64_t live = seed->session({.title = "周末专场", .status = "直播中"});
  seed->session({.status = "直播中", .deleted = true});
  seed->session({.status = "待开播"});
  // Two pieces at 3000 give the session's revenue of 6000. The closed order after it must add
  // neither to the order count nor to the revenue.
  seed->order({.session_id = live, .lines = {{p, k, "外套", 2, 3000}}});
  seed->order({.session_id = live, .status = "已关闭", .lines = {{p, k, "外套", 1, 3000}}});

  const Json d = dash();
  EXPECT_EQ(d["cards"]["stock_warn"], 2); // stock 5 at level 5, stock 0 at level 0
  EXPECT_EQ(d["cards"]["pending_after"], 2);
  EXPECT_EQ(d["cards"]["live_count"], 1);
  ASSERT_EQ(d["pending_after_list"].size(), 2u);
  // The case in progress was seeded after the waiting one, so the later case is listed first.
  EXPECT_EQ(d["pending_after_list"][0]["status"], "处理中");
  EXPECT_EQ(d["pending_after_list"][0]["buyer_nickname"], "阿花");
  ASSERT_EQ(d["live_sessions"].size(), 1u);
  EXPECT_EQ(d["live_sessions"][0]["title"], "周末专场");
  EXPECT_EQ(d["live_sessions"][0]["order_count"], 1);
  EXPECT_EQ(d["live_sessions"][0]["revenue"], 6000);
}

// Exactly five names fill the pie without a slice for the rest; that slice appears with the sixth
// name. Slices are ranked by quantity, largest first, and the rest comes last.
TEST_F(StatsApi, DashboardPieKeepsFiveProductsAndGroupsTheRest) {
  for (int i = 1; i <= 5; ++i)
    seed->sale("商品" + std::to_string(i), i * 10);
  EXPECT_EQ(dash()["pie"], Json::parse(R"([{"name":"商品5","value":50},{"name":"商品4","value":40},
      {"name":"商品3","value":30},{"name":"商品2","value":20},{"name":"商品1","value":10}])"));

  // The pie starts one day before the trend, so 20 November counts here although the first trend
  // label is 21 November. The 99 pieces sold one second earlier would lead the pie if the bound
  // slipped.
  seed->sale("商品6", 2, 1000, 0, "2026-11-20 00:00:00"); // first second of the window
  seed->sale("商品7", 1);
  seed->sale("商品1", 3); // another product id under the same line name adds up
  seed->sale("过期", 99, 1000, 0, "2026-11-19 23:59:59");
  const auto [p, k] = item("已关闭");
  seed->order({.status = "已关闭", .lines = {{p, k, "已关闭", 99}}});
  // 商品1 grows from 10 to 13 through the second product of that name, and the rest is 2 of 商品6 and
  // 1 of 商品7, together 3.
  EXPECT_EQ(dash()["pie"], Json::parse(R"([{"name":"商品5","value":50},{"name":"商品4","value":40},
      {"name":"商品3","value":30},{"name":"商品2","value":20},{"name":"商品1","value":13},
      {"name":"其他商品","value":3}])"));
}

// The dashboard keeps its month of figures between calls; after each write through the API it
// must show what a fresh read of the same data shows (a write by another connection makes the
// program read everything again).
TEST_F(StatsApi, DashboardFollowsOrdersWrittenThroughTheApi) {
  const int64_t session = okData(post("/sessions", {{"title", "晚场"},
                                                    {"anchor_name", "小美"},
                                                    {"platform", "抖音"},
                                                    {"start_time", "2026-12-15 09:00:00"}}))["id"];
  const auto [shirtProduct, shirt] = item("T恤");
  const auto [capProduct, cap] = item("帽子");
  // The body serves both creating and editing. The price is 1000 a piece, so the quantity can be
  // read off the amount: 5 pieces are 5000.
  const auto orderOf = [&](int64_t sku, int64_t qty) {
    return Json{{"session_id", session},
                {"buyer_nickname", "阿花"},
                {"address", "杭州"},
                {"items", {{{"sku_id", sku}, {"qty", qty}, {"price", 1000}}}}};
  };
  const auto create = [&](const Json& body) { return okData(post("/orders", body))["id"]; };
  // The log row touches none of the figures. It matters that another connection commits it, which
  // makes the kept month count as outdated and the next `dash` read the whole window.
  const auto fresh = [&] {
    writeSql(dbPath(), "INSERT INTO sys_log(username) VALUES('另一个程序')");
    return dash();
  };
  // The kept answer must be taken first: `fresh` forces the whole read, and after it both answers
  // would come from the same figures. That read also leaves a complete month for the next step to
  // build on.
  const auto expectFollows = [&](const char* step) {
    const Json kept = dash();
    const Json again = fresh();
    for (const char* part : {"cards", "trend30", "pie"})
      EXPECT_EQ(kept[part], again[part]) << part << " after " << step;
  };

  // The clock goes back so that the API dates this order 15 December, a past day inside the trend.
  // Cancelling it later has to change that day and not today.
  clock::setFixedNow("2026-12-15 12:00:00");
  const int64_t old = create(orderOf(shirt, 2));
  clock::setFixedNow("2026-12-20 10:00:00");
  // Reads the month before the next write. Without this call the first comparison would set one
  // whole read against another and would not test catching up.
  dash();
  const int64_t today = create(orderOf(cap, 3));
  expectFollows("a new order");
  // The edit changes product and quantity at once: 3 caps for 3000 become 5 shirts for 5000. The
  // old line must leave the mix, or the caps would stay in the pie.
  okData(put("/orders/" + std::to_string(today), orderOf(shirt, 5)));
  expectFollows("an edited order");
  okData(post("/orders/" + std::to_string(old) + "/cancel", {}));
  expectFollows("an old order cancelled");
  // Checks fixed figures too, since the comparisons above would also pass if both readings were
  // wrong in the same way. The cancelled order takes its 2 shirts along, which leaves 5.
  const Json d = dash();
  EXPECT_EQ(d["cards"]["today_orders"], 1);
  EXPECT_EQ(d["cards"]["today_sales"], 5000);
  EXPECT_EQ(d["pie"], Json::parse(R"([{"name":"T恤","value":5}])"));
  for (const auto& point : d["trend30"])
    EXPECT_EQ(point["orders"], point["label"] == "12-20" ? 1 : 0) << point["label"];
}

// Pins an unreadable month clearing the trend's days, which made the whole answer fail.
TEST_F(StatsApi, DashboardFallsBackWhenItsQueriesFail) {
  seed->sale("卫衣", 2, 1000, 0, "2026-12-20 08:00:00");
  ASSERT_EQ(dash()["cards"]["today_orders"], 1);

  // Renaming the table makes the queries on the lines fail while the orders stay readable, so the
  // failure of the mix can be seen apart from the trend.
  writeSql(dbPath(), "ALTER TABLE live_order_item RENAME TO lines_elsewhere");
  Json d = dash();
  EXPECT_EQ(d["cards"]["today_orders"], 1) << "the trend does not need the lines";
  EXPECT_EQ(d["trend30"].back()["orders"], 1);
  EXPECT_EQ(d["pie"], Json::array());

  // The lines are still renamed, so from here neither table can be read and the trend has to fall
  // back to zeros.
  writeSql(dbPath(), "ALTER TABLE live_order RENAME TO orders_elsewhere");
  d = dash();
  EXPECT_EQ(d["cards"]["today_orders"], 0);
  EXPECT_EQ(d["cards"]["pending_ship"], 0);
  // The points keep their labels and their number even though no order could be read.
  ASSERT_EQ(d["trend30"].size(), 30u);
  EXPECT_EQ(d["trend30"].back(), Json::parse(R"({"label":"12-20","orders":0,"amount":0})"));
  EXPECT_EQ(d["pie"], Json::array());
  // A list whose query failed is null, while one that found nothing is an empty array. The sample
  // list does not depend on the orders and so stays an array.
  for (const char* list : {"pending_ship_list", "pending_after_list", "live_sessions"})
    EXPECT_TRUE(d[list].is_null()) << list;
  EXPECT_EQ(d["pending_sample_list"], Json::array());
}

TEST_F(StatsApi, DashboardBackupReminder) {
  // `days` counts full periods of 24 hours, rounded down, while `due` is decided to the second.
  // That is why 7 days occurs both with and without the reminder.
  struct Case {
    const char* lastBackup;
    int64_t days;
    bool due;
  };
  const Case cases[] = {
      {"", -1, true},
      {"不是时间", -1, true},
      {"2026-12-13", -1, true},          // a date alone is not a backup time
      {"2026-02-30 10:00:00", -1, true}, // no such day
      {"2026-12-13 11:00:00", 6, false}, // 6 days 23 hours
      {"2026-12-13 10:00:00", 7, false}, // exactly 7 days is not more than 7
      {"2026-12-13 09:59:59", 7, true},  // 7 days and 1 second
      {"2026-12-18 22:00:00", 1, false}, // 36 hours
      {"2026-12-20 10:00:00", 0, false},
  };
  for (const auto& c : cases) {
    seed->setConfig("last_backup_time", c.lastBackup);
    const Json d = dash();
    // The stored text is returned as it is, even when it cannot be read as a time.
    EXPECT_EQ(d["last_backup_time"], c.lastBackup);
    EXPECT_EQ(d["backup_days"], c.days) << c.lastBackup;
    EXPECT_EQ(d["backup_due"], c.due) << c.lastBackup;
  }
}

TEST_F(StatsApi, DashboardSamplesOutstanding) {
  const auto [p, k] = item("口红");
  // Due one second before the pinned time and partly returned: a sample stays on the list until
  // all of it is back, and it is overdue as soon as its time has passed.
  const int64_t late = seed->sample({.product_id = p,
                                     .sku_id = k,
                                     .qty_borrow = 3,
                                     .qty_return = 1,
                                     .expected_return_time = "2026-12-20 09:59:59",
                                     .status = "部分归还"});
  const int64_t later =
      seed->sample({.product_id = p, .sku_id = k, .expected_return_time = "2026-12-25 00:00:00"});
  const int64_t undated = seed->sample({.anchor = "阿强", .product_id = p, .sku_id = k});
  // Long past its date but fully returned, so it must not be listed, overdue or not.
  seed->sample({.product_id = p,
                .sku_id = k,
                .expected_return_time = "2026-12-01 00:00:00",
                .status = "已归还"});
  // The list shows the product's and SKU's current names.
  seed->exec("UPDATE base_product SET name = '新口红'");

  const Json list = dash()["pending_sample_list"];
  ASSERT_EQ(list.size(), 3u);
  // Samples without a return date come first and are not overdue; the others follow by date,
  // earliest first. The seeding order was late, later, undated, so sorting by id in either
  // direction would fail here.
  EXPECT_EQ(list[0]["id"], undated);
  EXPECT_EQ(list[0]["overdue"], 0);
  EXPECT_EQ(list[0]["anchor_name"], "阿强");
  EXPECT_EQ(list[1]["id"], late);
  EXPECT_EQ(list[1]["overdue"], 1);
  EXPECT_EQ(list[1]["qty_borrow"], 3);
  EXPECT_EQ(list[1]["qty_return"], 1);
  EXPECT_EQ(list[1]["product_name"], "新口红");
  EXPECT_EQ(list[1]["spec"], "默认");
  EXPECT_EQ(list[2]["id"], later);
  EXPECT_EQ(list[2]["overdue"], 0);
}

TEST_F(StatsApi, SalesBoardDefaultsToTheLastThirtyDays) {
  const auto [p, k] = item("连衣裙", 2500);
  seed->order({.created_at = "2026-11-21 00:00:00", .lines = {{p, k, "连衣裙", 2, 5000, 2500}}});
  // One second before the default window, which starts 29 days before today at 00:00:00.
  seed->order({.created_at = "2026-11-20 23:59:59", .lines = {{p, k, "连衣裙", 1, 5000, 2500}}});
  // One day: sales 10000, refunds 2000, line costs 5000.
  seed->order({.created_at = "2026-12-20 08:00:00",
               .status = "已退款",
               .freight = 0,
               .refund_amount = 2000,
               .lines = {{p, k, "连衣裙", 1, 6000, 3000}}});
  // Together with the refunded order this makes 6000 + 4000 = 10000 in sales and 3000 + 2000 =
  // 5000 in cost. Less the refund of 2000, the day's profit is 3000.
  seed->order({.created_at = "2026-12-20 09:00:00", .lines = {{p, k, "连衣裙", 1, 4000, 2000}}});
  seed->order({.created_at = "2026-12-20 09:30:00",
               .status = "已关闭",
               .lines = {{p, k, "连衣裙", 5, 5000, 2500}}});
  seed->order({.created_at = "2026-12-20 09:40:00",
               .deleted = true,
               .lines = {{p, k, "连衣裙", 5, 5000, 2500}}});

  const Json d = okData(get("/stats/sales"));
  EXPECT_EQ(d["start"], "2026-11-21 00:00:00");
  EXPECT_EQ(d["end"], "2026-12-20 23:59:59");
  EXPECT_EQ(d["labels"], Json::parse(R"(["2026-11-21","2026-12-20"])")); // no empty days
  EXPECT_EQ(d["orders"], Json::parse("[1,2]"));
  EXPECT_EQ(d["sales"], Json::parse("[10000,10000]"));
  EXPECT_EQ(d["refunds"], Json::parse("[0,2000]"));
  EXPECT_EQ(d["profits"], Json::parse("[5000,3000]"));
  // The totals are the sums over both days: the profit is 5000 + 3000, the same as sales 20000
  // less refunds 2000 and costs 10000.
  EXPECT_EQ(d["totals"], Json::parse(R"({"sales":20000,"orders":3,"refund":2000,"profit":8000})"));
}

TEST_F(StatsApi, SalesBoardBuckets) {
  const auto [p, k] = item("帽子");
  // 2 January 2026 is a Friday before the year's first Monday and so falls in week 00. The other
  // two times are the first and the last second of one week, Monday to Sunday, and must share W50.
  for (const char* at : {"2026-01-02 10:00:00", "2026-12-14 00:00:00", "2026-12-20 23:59:59"})
    seed->order({.created_at = at, .lines = {{p, k, "帽子", 1, 1000}}});
  struct Case {
    const char* granularity;
    Json labels;
    Json orders;
  };
  const Case cases[] = {
      {"day", Json::parse(R"(["2026-01-02","2026-12-14","2026-12-20"])"), Json::parse("[1,1,1]")},
      {"week", Json::parse(R"(["2026-W00","2026-W50"])"), Json::parse("[1,2]")},
      {"month", Json::parse(R"(["2026-01","2026-12"])"), Json::parse("[1,2]")},
      {"Month", Json::parse(R"(["2026-01-02","2026-12-14","2026-12-20"])"), Json::parse("[1,1,1]")},
  };
  // "Month" with a capital is not recognised and gives days, which fixes both the exact comparison
  // and the fallback.
  for (const auto& c : cases) {
    const Json d = okData(get(
        std::string("/stats/sales?start=2026-01-01&end=2026-12-31&granularity=") + c.granularity));
    EXPECT_EQ(d["labels"], c.labels) << c.granularity;
    EXPECT_EQ(d["orders"], c.orders) << c.granularity;
    EXPECT_EQ(d["start"], "2026-01-01 00:00:00");
    EXPECT_EQ(d["end"], "2026-12-31 23:59:59");
  }
}

// PostgreSQL may plan the board's reads in parallel, where a function that catches a failure
// cannot run: with every plan forced parallel the weeks come out as in the serial plans.
TEST_F(StatsApi, SalesBoardAnswersWhenEveryPlanIsParallel) {
  if (engine() != Engine::postgresql) GTEST_SKIP() << "PostgreSQL only: parallel plans";
  // ALTER DATABASE takes a name and not an expression, so the statement is put together from
  // `current_database()` and run inside a DO block; `%I` quotes the name.
  sql("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET force_parallel_mode = on', "
      "current_database()); END $$");
  // A setting stored on the database takes effect in sessions opened afterwards, so the program
  // has to connect anew before the board is asked.
  restart();
  const auto [p, k] = item("帽子");
  for (const char* at : {"2026-01-02 10:00:00", "2026-12-14 00:00:00", "2026-12-20 23:59:59"})
    seed->order({.created_at = at, .lines = {{p, k, "帽子", 1, 1000}}});
  const Json d = okData(get("/stats/sales?start=2026-01-01&end=2026-12-31&granularity=week"));
  EXPECT_EQ(d["labels"], Json::parse(R"(["2026-W00","2026-W50"])"));
  EXPECT_EQ(d["orders"], Json::parse("[1,2]"));
}

TEST_F(StatsApi, SalesBoardPlatformFilter) {
  const auto [p, k] = item("围巾");
  const int64_t kuaishou = seed->session({.platform = "快手"});
  seed->order({.session_id = kuaishou, .lines = {{p, k, "围巾", 1, 1000}}});
  seed->order({.platform = "抖音", .lines = {{p, k, "围巾", 1, 3000}}});
  EXPECT_EQ(okData(get("/stats/sales?platform=%20%E5%BF%AB%E6%89%8B%20"))["sales"],
            Json::parse("[1000]")); // " 快手 ", trimmed
  EXPECT_EQ(okData(get("/stats/sales?platform=%E5%BF%AB"))["sales"], Json::array()); // exact
  // Without the filter both orders fall on the same default day, so there is one figure: 1000 +
  // 3000.
  EXPECT_EQ(okData(get("/stats/sales"))["sales"], Json::parse("[4000]"));
}

TEST_F(StatsApi, HotProductsFiguresAndCounting) {
  const auto [shirt, shirtSku] = item("衬衫", 2000);
  const auto [cap, capSku] = item("赠品帽");
  // Shirt: 3 sold for 10000 with cost 6000 in counted orders.
  const int64_t sold = seed->order({.lines = {{shirt, shirtSku, "衬衫", 2, 3000, 2000},
                                              {shirt, shirtSku, "衬衫", 1, 4000, 2000}}});
  // A refunded order is left out of this report, although the dashboard and the sales board count
  // it. Its 5 pieces would raise the quantity to 8.
  seed->order({.status = "已退款", .lines = {{shirt, shirtSku, "衬衫", 5, 3000, 2000}}});
  seed->order({.status = "已关闭", .lines = {{shirt, shirtSku, "衬衫", 5, 3000, 2000}}});
  seed->order({.status = "已完成", .lines = {{cap, capSku, "赠品帽", 1, 0, 0}}});
  // Only the completed return-and-refund case counts as a return.
  seed->afterSale({.order_id = sold, .sku_id = shirtSku, .qty = 1});
  seed->afterSale({.order_id = sold, .sku_id = shirtSku, .type = "仅退款", .qty = 1});
  seed->afterSale({.order_id = sold, .sku_id = shirtSku, .type = "换货", .qty = 1});
  seed->afterSale({.order_id = sold, .sku_id = shirtSku, .status = "处理中", .qty = 1});

  const Json d = okData(get("/stats/hot-products"));
  EXPECT_EQ(d["start"], "");
  EXPECT_EQ(d["end"], "");
  ASSERT_EQ(d["list"].size(), 2u);
  const Json& row = d["list"][0];
  EXPECT_EQ(row["product_id"], shirt);
  EXPECT_EQ(row["product_name"], "衬衫");
  EXPECT_EQ(row["qty"], 3);
  EXPECT_EQ(row["amount"], 10000);
  EXPECT_EQ(row["cost"], 6000);
  EXPECT_EQ(row["gross"], 4000);
  EXPECT_DOUBLE_EQ(toFloat(row["gross_rate"]), 40.0);
  EXPECT_EQ(row["return_qty"], 1);
  EXPECT_DOUBLE_EQ(toFloat(row["return_rate"]), 100.0 / 3.0);
  // A giveaway has no amount to divide by, so its rate is set to 0.
  EXPECT_EQ(d["list"][1]["gross_rate"], 0.0); // amount 0
  EXPECT_EQ(d["list"][1]["return_rate"], 0.0);
}

TEST_F(StatsApi, HotProductsSortWindowAndRenamedLines) {
  // The three rows have quantities 5, 3 and 1 but amounts 500, 3000 and 9000, so the two sort
  // orders are exact opposites. One product sold under two line names stays two rows.
  const auto [p, k] = item("旧名");
  const int64_t first =
      seed->order({.created_at = "2026-12-01 08:00:00", .lines = {{p, k, "旧名", 5, 100}}});
  seed->order({.created_at = "2026-12-10 08:00:00", .lines = {{p, k, "新名", 1, 9000}}});
  const auto [q, qk] = item("中间");
  seed->order({.created_at = "2026-12-10 09:00:00", .lines = {{q, qk, "中间", 3, 1000}}});
  // The case is dated the day before its order, so a window can hold the order without the return.
  seed->afterSale({.order_id = first, .sku_id = k, .qty = 1, .created_at = "2026-11-30 12:00:00"});

  auto names = [&](const std::string& query) {
    std::vector<std::string> out;
    const Json list = okData(get("/stats/hot-products" + query))["list"];
    for (const auto& row : list)
      out.push_back(row["product_name"]);
    return out;
  };
  EXPECT_EQ(names(""), (std::vector<std::string>{"旧名", "中间", "新名"}));
  EXPECT_EQ(names("?sortBy=amount"), (std::vector<std::string>{"新名", "中间", "旧名"}));
  EXPECT_EQ(names("?sortBy=Amount"), (std::vector<std::string>{"旧名", "中间", "新名"}));
  // The bare end date reaches to 23:59:59, which keeps the two orders of 10 December; the order of
  // 1 December lies before the start.
  EXPECT_EQ(names("?start=2026-12-02&end=2026-12-10"), (std::vector<std::string>{"中间", "新名"}));
  const Json d = okData(get("/stats/hot-products?start=2026-12-01&end=2026-12-31%2012:00:00"));
  EXPECT_EQ(d["start"], "2026-12-01 00:00:00");
  EXPECT_EQ(d["end"], "2026-12-31 12:00:00");
  EXPECT_EQ(d["list"][0]["return_qty"], 0); // the return was made before the window
}

TEST_F(StatsApi, HotProductsLimit) {
  // 25 products are more than the default of 20, so the default, a small limit and "everything"
  // give different row counts.
  for (int i = 1; i <= 25; ++i) {
    const auto [p, k] = item("商品" + std::to_string(i));
    seed->order({.lines = {{p, k, "商品" + std::to_string(i), i, 100}}});
  }
  struct Case {
    const char* limit;
    size_t rows;
  };
  // Limits from 1 to 100 are accepted. Other values fall back to 20 instead of being clamped: 101
  // cut to 100 would show all 25 rows.
  const Case cases[] = {{"", 20},    {"0", 20}, {"-5", 20},  {"101", 20},
                        {"abc", 20}, {"3", 3},  {"100", 25}, {"1", 1}};
  for (const auto& c : cases)
    EXPECT_EQ(okData(get(std::string("/stats/hot-products?limit=") + c.limit))["list"].size(),
              c.rows)
        << c.limit;
}

// The reports read order lines by ranges of order ids: orders picked far apart by id, orders
// not picked inside a range, and ids that do not follow the order times must all come out as
// a join of each picked order to its lines would give them.
TEST_F(StatsApi, LinesOfOrdersFarApartById) {
  const auto [p, k] = item("卫衣", 400);
  auto line = [&](int64_t qty) { return LineSeed{p, k, "卫衣", qty, 1000, 400}; };
  seed->order({.created_at = "2026-12-20 09:00:00", .lines = {line(1)}});
  for (int i = 0; i < 30; ++i) // 30 ids between the first order and the next picked one
    seed->order({.created_at = "2026-12-20 09:30:00", .status = "已关闭", .lines = {line(5)}});
  seed->order({.created_at = "2026-12-19 10:00:00", .lines = {line(2)}});
  // Its id lies between two orders of the window while its date does not, so a range of ids alone
  // would wrongly take in its 7 pieces.
  seed->order({.created_at = "2026-10-01 10:00:00", .lines = {line(7)}}); // before the window
  seed->order({.created_at = "2026-12-18 10:00:00", .lines = {line(3)}});

  // 1 + 2 + 3 pieces; neither the closed orders inside the id range nor the October order may add
  // to it.
  EXPECT_EQ(dash()["pie"], Json::parse(R"([{"name":"卫衣","value":6}])"));
  const Json sales = okData(get("/stats/sales"));
  EXPECT_EQ(sales["labels"], Json::parse(R"(["2026-12-18","2026-12-19","2026-12-20"])"));
  EXPECT_EQ(sales["sales"], Json::parse("[3000,2000,1000]"));
  EXPECT_EQ(sales["profits"], Json::parse("[1800,1200,600]"));
  const Json all = okData(get("/stats/hot-products"))["list"];
  ASSERT_EQ(all.size(), 1u);
  // Without a window the October order joins in: 1 + 2 + 7 + 3 = 13 pieces, costing 400 each, 5200
  // in all.
  EXPECT_EQ(all[0]["qty"], 13);
  EXPECT_EQ(all[0]["cost"], 5200);
  EXPECT_EQ(okData(get("/stats/hot-products?start=2026-12-01"))["list"][0]["qty"], 6);
}

TEST_F(StatsApi, SessionCompareFigures) {
  const auto [p, k] = item("套装", 1000);
  auto orderOf = [&](int64_t session, int64_t price, int64_t cost, int64_t refund = 0,
                     const char* status = "已发货") {
    seed->order({.session_id = session,
                 .status = status,
                 .refund_amount = refund,
                 .lines = {{p, k, "套装", 1, price, cost}}});
  };
  // Sales 10000, refund 1000, cost 4000 over 4 orders.
  const int64_t main = seed->session({.title = "主场", .start_time = "2026-12-10 20:00:00"});
  orderOf(main, 2500, 1000);
  orderOf(main, 2500, 1000);
  orderOf(main, 2500, 1000, 1000, "已退款");
  orderOf(main, 2500, 1000);
  orderOf(main, 9999, 9999, 0, "已关闭");
  // Three orders, net 10000.
  const int64_t three = seed->session({.title = "三单", .start_time = "2026-12-11 20:00:00"});
  orderOf(three, 3000, 0);
  orderOf(three, 3000, 0);
  orderOf(three, 4000, 0);
  // Refunds above sales.
  const int64_t loss = seed->session({.title = "亏损", .start_time = "2026-12-12 20:00:00"});
  orderOf(loss, 1000, 500, 3000);
  const int64_t planned =
      seed->session({.title = "计划", .status = "待开播", .start_time = "2026-12-30 20:00:00"});

  const Json d = okData(get("/stats/session-compare"));
  EXPECT_EQ(d["start"], "");
  ASSERT_EQ(d["list"].size(), 4u); // newest id first, the system session never
  EXPECT_EQ(d["list"][0]["id"], planned);
  EXPECT_EQ(d["list"][0]["order_count"], 0);
  EXPECT_EQ(d["list"][0]["avg_amount"], 0);
  // A session without orders has nothing to divide by, so average and rate are 0; it is still
  // listed.
  EXPECT_EQ(d["list"][0]["gross_rate"], 0.0);

  const Json& l = d["list"][1];
  EXPECT_EQ(l["net_amount"], -2000);
  EXPECT_EQ(l["gross_profit"], -2500);
  // Dividing -2500 by -2000 would show a loss as a gain of 125 percent, so a net amount below zero
  // gives the rate 0.
  EXPECT_EQ(l["gross_rate"], 0.0);

  // The average is net amount over orders in whole cents, with the fraction dropped: 10000 / 3
  // gives 3333.
  EXPECT_EQ(d["list"][2]["avg_amount"], 3333);

  const Json& m = d["list"][3];
  EXPECT_EQ(m["id"], main);
  EXPECT_EQ(m["title"], "主场");
  EXPECT_EQ(m["session_no"], "ZB2");
  EXPECT_EQ(m["status"], "已下播");
  EXPECT_EQ(m["order_count"], 4);
  EXPECT_EQ(m["sales"], 10000);
  EXPECT_EQ(m["refund"], 1000);
  EXPECT_EQ(m["cost"], 4000);
  // The net amount is sales less refunds, 10000 - 1000. It is also the base of the average, 9000 /
  // 4 = 2250, and of the gross rate, 5000 / 9000.
  EXPECT_EQ(m["net_amount"], 9000);
  EXPECT_EQ(m["gross_profit"], 5000);
  EXPECT_EQ(m["avg_amount"], 2250);
  EXPECT_DOUBLE_EQ(toFloat(m["gross_rate"]), 5000.0 / 9000.0 * 100.0);
}

TEST_F(StatsApi, SessionCompareFilters) {
  seed->session({.title = "抖音一", .platform = "抖音", .start_time = "2026-12-01 20:00:00"});
  seed->session({.title = "快手一", .platform = "快手", .start_time = "2026-12-05 20:00:00"});
  // Shares its start time with the session before it, so what keeps it out is the deletion and not
  // the window. The cancelled session after it is listed, since the status does not matter.
  seed->session({.title = "已删", .start_time = "2026-12-05 20:00:00", .deleted = true});
  seed->session({.title = "取消", .status = "已取消", .start_time = "2026-12-09 20:00:00"});

  auto titles = [&](const std::string& query) {
    std::vector<std::string> out;
    const Json list = okData(get("/stats/session-compare" + query))["list"];
    for (const auto& row : list)
      out.push_back(row["title"]);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(titles(""), (V{"取消", "快手一", "抖音一"}));
  EXPECT_EQ(titles("?platform=%E5%BF%AB%E6%89%8B"), (V{"快手一"}));
  EXPECT_EQ(titles("?start=2026-12-02&end=2026-12-05"), (V{"快手一"}));
  // An end with a time is taken as given, so the session at 20:00 that day is out, while the bare
  // date above lets it in.
  EXPECT_EQ(titles("?end=2026-12-05%2019:00:00"), (V{"抖音一"}));
  EXPECT_EQ(titles("?limit=2"), (V{"取消", "快手一"}));
  // Here 0 means no rows, while the hot products take 0 as their default. A negative or unreadable
  // limit lists all sessions.
  EXPECT_EQ(titles("?limit=0"), V{});
  EXPECT_EQ(titles("?limit=-1"), (V{"取消", "快手一", "抖音一"}));
  EXPECT_EQ(titles("?limit=x"), (V{"取消", "快手一", "抖音一"}));
  EXPECT_EQ(okData(get("/stats/session-compare?start=2026-12-02"))["start"], "2026-12-02 00:00:00");
}

} // namespace
} // namespace cv::testing
