/*
 * Drives the session profit through the API: requests create a session, orders, shipments, claims,
 * costs and samples, and the profit answer is held against figures added up here from the tables,
 * with the commission taken from the anchor's statement, and at the end against amounts worked out
 * by hand. Further tests cover the split of a parcel's freight, requests that must be refused
 * without a trace, the day a session settles, and the board with its totals, filters and workbook.
 * Amounts in the answers are in cents, those in the workbook in yuan.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"
#include "testing/xlsx_reader.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace cv::testing {
namespace {

// Each test starts with one SKU, sold at 3000 and costing 1100, and one session of 小美 on 抖音, so
// the expected amounts are built from these. The order and claim helpers expect success; refusals
// are checked with EXPECT_FAIL instead.
class ProfitApi : public ApiFixture {
protected:
  void SetUp() override {
    ApiFixture::SetUp();
    // An hour into the session and two hours before its end, so the session is not over when the
    // orders come in.
    clock::setFixedNow("2026-12-20 21:00:00");
    sku_ = seedSku(dbPath(), {.stock = 500, .price = 3000, .costPrice = 1100});
    product_ = sqlInt("SELECT product_id FROM base_sku WHERE id = " + std::to_string(sku_));
    session_ = okData(post("/sessions", {{"title", "周末专场"},
                                         {"anchor_name", "小美"},
                                         {"platform", "抖音"},
                                         {"start_time", "2026-12-20 20:00:00"},
                                         {"end_time", "2026-12-20 23:00:00"}}))["id"];
  }

  std::string sessionPath(const std::string& tail = "") {
    return "/sessions/" + std::to_string(session_) + tail;
  }
  Json orderBody(int64_t qty, const std::string& buyer = "阿花") {
    return {{"session_id", session_},
            {"buyer_nickname", buyer},
            {"phone", "1380000" + std::to_string(buyer.size())},
            {"address", "杭州"},
            {"items", {{{"sku_id", sku_}, {"qty", qty}, {"price", 3000}}}}};
  }
  int64_t order(int64_t qty, const std::string& buyer = "阿花") {
    return okData(post("/orders", orderBody(qty, buyer)))["id"];
  }
  // A claim moved through to 已完成.
  void completedClaim(int64_t orderId, const std::string& type, int64_t qty, int64_t refund,
                      bool restock) {
    const int64_t id = okData(post("/aftersales", {{"order_id", orderId},
                                                   {"sku_id", sku_},
                                                   {"type", type},
                                                   {"qty", qty},
                                                   {"refund_amount", refund},
                                                   {"reason", "不合适"},
                                                   {"is_restock", restock}}))["id"];
    // Completion is a request of its own. Until it, fresh() ignores the goods of the claim, since
    // it takes only claims in this status.
    okData(put("/aftersales/" + std::to_string(id) + "/status", {{"status", "已完成"}}));
  }
  Json profit() { return okData(get(sessionPath("/profit"))); }

  // The figures computed afresh, row by row, from the tables and the anchor's statement.
  Json fresh() {
    const std::string s = std::to_string(session_);
    int64_t sales = 0, refunds = 0, lineCost = 0, restocked = 0, freight = 0, commission = 0;
    // Replacements are no sale, but their goods and freight are the session's costs.
    std::set<int64_t> counted, goodsOut, replacements;
    for (const Json& r : sql("SELECT order_id FROM order_replacement"))
      replacements.insert(r["order_id"].get<int64_t>());
    for (const Json& o : sql("SELECT id, goods_amount, refund_amount, status, deleted FROM "
                             "live_order WHERE session_id = " +
                             s)) {
      // A deleted or closed order enters neither set and so drops out of every figure, its lines,
      // freight and commission included.
      if (o["deleted"] != 0 || o["status"] == "已关闭") continue;
      goodsOut.insert(o["id"].get<int64_t>());
      // A replacement stays in goodsOut only: its lines and freight cost money, but it brings no
      // sales, refunds, commission or returned goods.
      if (replacements.count(o["id"])) continue;
      counted.insert(o["id"].get<int64_t>());
      sales += o["goods_amount"].get<int64_t>();
      refunds += o["refund_amount"].get<int64_t>();
    }
    for (const Json& l : sql("SELECT order_id, qty, cost_price FROM live_order_item"))
      if (goodsOut.count(l["order_id"]))
        lineCost += l["qty"].get<int64_t>() * l["cost_price"].get<int64_t>();
    for (const Json& a :
         sql("SELECT order_id, sku_id, qty, type, status, is_restock FROM after_sale")) {
      // Goods come back only with a completed claim that restocks them. A refund alone returns
      // nothing even if flagged so, while an exchange counts, which offsets the piece its
      // replacement sends out.
      if (!counted.count(a["order_id"]) || a["status"] != "已完成" || a["is_restock"] != 1 ||
          a["type"] == "仅退款")
        continue;
      // With several lines of the same SKU the one with the lowest id gives the cost. The claim
      // must name a SKU of its order, or line[0] would not exist.
      const Json line =
          sql("SELECT cost_price FROM live_order_item WHERE order_id = " + a["order_id"].dump() +
              " AND sku_id = " + a["sku_id"].dump() + " ORDER BY id LIMIT 1");
      restocked += a["qty"].get<int64_t>() * line[0]["cost_price"].get<int64_t>();
    }
    for (const Json& c : sql("SELECT order_id, cost FROM ship_cost"))
      if (goodsOut.count(c["order_id"])) freight += c["cost"].get<int64_t>();
    // The statement is asked for 小美, percent-encoded, and goes by anchor rather than by session,
    // so its details are filtered by the orders counted above.
    const Json statement = okData(get("/commission/performance?anchor=%E5%B0%8F%E7%BE%8E"));
    for (const Json& d : statement["details"])
      if (counted.count(d["order_id"])) commission += d["commission"].get<int64_t>();
    // Lost samples belong to the session by anchor and by time of return, not by session id. The
    // session starts and ends on the 20th, so its days are that one day, both ends included.
    const int64_t loss =
        sqlInt("SELECT COALESCE(SUM(loss_amount), 0) FROM sample_record WHERE "
               "anchor_name = '小美' AND return_time BETWEEN '2026-12-20 00:00:00' "
               "AND '2026-12-20 23:59:59'");
    Json kinds = {{"投流", 0}, {"场地", 0}, {"人工", 0}, {"其他", 0}};
    int64_t costs = 0;
    for (const Json& c : sql("SELECT kind, amount FROM session_cost WHERE session_id = " + s)) {
      const std::string kind = c["kind"];
      kinds[kind] = kinds[kind].get<int64_t>() + c["amount"].get<int64_t>();
      costs += c["amount"].get<int64_t>();
    }
    const int64_t net = sales - refunds;
    // The setting is a JSON object stored as text. Its row must exist when this runs, so the rates
    // have to be set before the first comparison.
    const Json rates =
        Json::parse(sql("SELECT value FROM sys_config WHERE key = 'platform_fee_rates'")[0]["value"]
                        .get<std::string>());
    const double rate = rates.value("抖音", 0);
    const auto fee = static_cast<int64_t>(std::round(static_cast<double>(net) * rate / 1000));
    const int64_t goodsCost = lineCost - restocked;
    const int64_t profit = net - goodsCost - commission - fee - freight - loss - costs;
    // The margin is in percent with one decimal: a profit of 1300 on 3000 gives 433.3, rounded to
    // 433, then 43.3. Without net sales it is 0 rather than a division by zero.
    return {{"sales", sales},
            {"refunds", refunds},
            {"net_sales", net},
            {"goods_cost", goodsCost},
            {"commission", commission},
            {"platform_fee", fee},
            {"freight_cost", freight},
            {"sample_loss", loss},
            {"session_costs", costs},
            {"session_cost_kinds", kinds},
            {"profit", profit},
            {"margin", net == 0 ? 0.0 : std::round(static_cast<double>(profit) * 1000 / net) / 10}};
  }
  // Compares the keys that fresh() gives. Further fields of the answer, such as settled, are not
  // covered here and are checked separately.
  void expectFresh(const char* after) {
    const Json answer = profit();
    const Json expected = fresh();
    for (const auto& [key, value] : expected.items())
      EXPECT_EQ(answer[key], value) << key << " after " << after;
  }

  int64_t sku_ = 0, product_ = 0, session_ = 0;
};

// Four orders survive to the end: a with 3 pieces, b with 1, d with 2 and e with 1. The steps
// build on one another, and the amounts at the end depend on all of them.
TEST_F(ProfitApi, EveryFigureMatchesAFreshComputationAfterEveryKindOfWrite) {
  okData(put("/config", {{"platform_fee_rates", R"({"抖音":55,"快手":20})"}}));
  okData(post(
      "/commission/rules",
      {{"anchor_name", "小美"}, {"product_id", 0}, {"rule_type", "percent"}, {"value", 12.5}}));
  expectFresh("nothing");
  const int64_t a = order(2);
  expectFresh("a new order");
  const int64_t b = order(1, "小李");
  okData(post("/orders/" + std::to_string(b) + "/ship",
              {{"express_company", "顺丰"}, {"express_no", "SF1000001"}, {"freight_cost", 800}}));
  expectFresh("a shipment with its cost");
  Json amended = orderBody(3);
  okData(put("/orders/" + std::to_string(a), amended));
  expectFresh("an amended order");
  const int64_t c = order(4, "老周");
  okData(post("/orders/" + std::to_string(c) + "/cancel", Json::object()));
  expectFresh("a cancelled order");
  completedClaim(b, "仅退款", 1, 1000, false);
  expectFresh("a refund");
  const int64_t d = order(2, "阿花");
  completedClaim(d, "退货退款", 1, 3000, true);
  expectFresh("a return with restock");
  // The exchange creates a replacement order, listed in order_replacement. One piece comes back
  // and one goes out, so the goods cost is unchanged on balance.
  completedClaim(a, "换货", 1, 0, true);
  expectFresh("an exchange");
  okData(post("/orders/" + std::to_string(sqlInt("SELECT MAX(order_id) FROM order_replacement")) +
                  "/ship",
              {{"express_company", "顺丰"}, {"express_no", "SF1000002"}, {"freight_cost", 600}}));
  expectFresh("the exchange's replacement shipped");
  const int64_t e = order(1, "阿花");
  // The 1001 are split by goods value, 9000 to 3000, which is 750.75 and 250.25 and so 751 and
  // 250. Both orders are in this session, so its freight grows by the full 1001.
  okData(post("/parcels/ship", {{"ids", {a, e}},
                                {"express_company", "中通"},
                                {"express_no", "ZT1000009"},
                                {"freight_cost", 1001}}));
  expectFresh("a merged parcel");
  okData(post(sessionPath("/costs"), {{"kind", "投流"}, {"amount", 5000}, {"remark", "千川"}}));
  const int64_t staff =
      okData(post(sessionPath("/costs"), {{"kind", "人工"}, {"amount", 3000}}))["id"];
  okData(post(sessionPath("/costs"), {{"kind", "人工"}, {"amount", 700}}));
  okData(del(sessionPath("/costs/" + std::to_string(staff))));
  expectFresh("session costs");
  const int64_t sample = okData(post("/samples", {{"session_id", session_},
                                                  {"anchor_name", "小美"},
                                                  {"sku_id", sku_},
                                                  {"qty_borrow", 3}}))["id"];
  // Of the 3 pieces borrowed 1 comes back and the other 2 are written off at cost. The return time
  // is later than the fixed clock but within the session's day, which is what counts.
  okData(post("/samples/" + std::to_string(sample) + "/return",
              {{"qty_return", 1}, {"mark_loss", true}, {"return_time", "2026-12-20 22:30:00"}}));
  expectFresh("a lost sample");
  // The highest id is the rule posted at the start. Its percentage for all products becomes a
  // fixed sum for this product, and the orders already placed take the new terms.
  const int64_t rule = sqlInt("SELECT MAX(id) FROM commission_rule");
  okData(put(
      "/commission/rules/" + std::to_string(rule),
      {{"anchor_name", "小美"}, {"product_id", product_}, {"rule_type", "fixed"}, {"value", 3}}));
  expectFresh("changed commission terms");

  // The figures themselves, so that the fresh computation is not merely agreeing with itself.
  const Json p = profit();
  EXPECT_EQ(p["sales"], 9000 + 3000 + 6000 + 3000);
  EXPECT_EQ(p["refunds"], 1000 + 3000);
  // The exchange's replacement is a piece out, its return a piece back.
  EXPECT_EQ(p["goods_cost"], 1100 * (3 + 1 + 2 + 1 + 1) - 1100 * 2);
  EXPECT_EQ(p["freight_cost"], 800 + 600 + 1001);
  EXPECT_EQ(p["sample_loss"], 2 * 1100);
  EXPECT_EQ(p["session_costs"], 5700);
  EXPECT_EQ(p["session_cost_kinds"], Json::parse(R"({"投流":5000,"场地":0,"人工":700,"其他":0})"));
  EXPECT_EQ(p["commission"], 4 * 300); // ¥3 once per order
  EXPECT_EQ(p["platform_fee"], 935);   // 17000 × 55‰
  // Sales of 21000 less 4000 refunded leave 17000, and the 6 pieces that stayed out cost 6600. The
  // result is -2036, so the case also covers a loss.
  EXPECT_EQ(p["profit"], 17000 - 6600 - 1200 - 935 - 2401 - 2200 - 5700);
  EXPECT_EQ(p["settled"], false);
}

TEST_F(ProfitApi, AMergedParcelSharesItsCostByGoodsValue) {
  // Goods values of 3000, 6000 and 12000. Rounded down, the shares are 142, 285 and 571, which is
  // 998, and the two cents left go to the first two, so that the shares add up to 1000 again.
  const int64_t small = order(1, "阿花"), big = order(2, "阿花"), third = order(4, "阿花");
  okData(post("/parcels/ship", {{"ids", {small, big, third}},
                                {"express_company", "中通"},
                                {"express_no", "ZT1000001"},
                                {"freight_cost", 1000}}));
  // 1000 × 1/7, 2/7, 4/7 = 142.86, 285.71, 571.43: the odd cent goes to the largest fraction.
  EXPECT_EQ(sql("SELECT order_id, cost FROM ship_cost ORDER BY order_id"),
            Json::parse("[{\"order_id\":" + std::to_string(small) +
                        ",\"cost\":143},{\"order_id\":" + std::to_string(big) +
                        ",\"cost\":286},{\"order_id\":" + std::to_string(third) +
                        ",\"cost\":571}]"));
  // Without a cost in the request each parcel takes the setting's default.
  okData(put("/config", {{"default_freight_cost", "650"}}));
  // These three go out without a cost in the request, each by another route, and take the 650. The
  // import then adds a second parcel to the first of them with a cost of 0, which counts as given
  // and is not replaced by the default.
  const int64_t each = order(1, "小李"), single = order(1, "老周"), batch = order(1, "老吴");
  okData(
      post("/ship/each",
           {{"rows", {{{"id", each}, {"express_company", "圆通"}, {"express_no", "YT1000001"}}}}}));
  okData(post("/orders/" + std::to_string(single) + "/ship",
              {{"express_company", "圆通"}, {"express_no", "YT1000002"}}));
  okData(post("/ship/batch", {{"ids", {batch}}, {"express_company", "圆通"}}));
  okData(post("/ship/import", {{"rows",
                                {{{"order_no", sql("SELECT order_no FROM live_order WHERE id = " +
                                                   std::to_string(each))[0]["order_no"]},
                                  {"express_company", "圆通"},
                                  {"express_no", "YT1000003"},
                                  {"freight_cost", 0}}}},
                               {"append", true}}));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM ship_cost WHERE cost = 650"), 3);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM ship_cost WHERE cost = 0"), 1);
  // Three shares, three defaults and one 0 make 7 costs, as many as there are shipment records.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM ship_cost"), sqlInt("SELECT COUNT(1) FROM ship_record"));
}

TEST_F(ProfitApi, RefusalsWriteNothing) {
  const int64_t id = order(1);
  struct Case {
    const char* what;
    std::function<Json()> call;
    std::string text;
  } cases[] = {
      {"negative freight cost",
       [&] {
         return post(
             "/orders/" + std::to_string(id) + "/ship",
             {{"express_company", "顺丰"}, {"express_no", "SF1000001"}, {"freight_cost", -1}});
       },
       "运费成本须为 0 到 1 亿元"},
      {"freight cost over the limit in a row",
       [&] {
         // The limit of 1 亿元 is 10,000,000,000 cents, so this is one cent over.
         return post("/ship/each", {{"rows",
                                     {{{"id", id},
                                       {"express_company", "顺丰"},
                                       {"express_no", "SF1000001"},
                                       {"freight_cost", 10'000'000'001}}}}});
       },
       "运费成本须为 0 到 1 亿元"},
      {"parcel cost as text",
       [&] {
         return post("/parcels/ship", {{"ids", {id}},
                                       {"express_company", "顺丰"},
                                       {"express_no", "SF1000001"},
                                       {"freight_cost", "5"}});
       },
       "请选择要合并发货的订单"},
      {"rate above 1000",
       [&] {
         return put("/config", {{"platform_fee_rates", R"({"抖音":1001})"}});
       },
       "平台费率须为 0 到 1000 之间的整数（‰）"},
      {"fractional rate",
       [&] {
         return put("/config", {{"platform_fee_rates", R"({"抖音":2.5})"}});
       },
       "平台费率须为 0 到 1000 之间的整数（‰）"},
      {"negative rate",
       [&] {
         return put("/config", {{"platform_fee_rates", R"({"快手":-1})"}});
       },
       "平台费率须为 0 到 1000 之间的整数（‰）"},
      {"unknown platform",
       [&] {
         return put("/config", {{"platform_fee_rates", R"({"淘宝":10})"}});
       },
       "平台费率须为 0 到 1000 之间的整数（‰）"},
      {"rates not an object",
       [&] {
         return put("/config", {{"platform_fee_rates", "[1]"}});
       },
       "平台费率须为 0 到 1000 之间的整数（‰）"},
      {"default freight cost negative",
       [&] {
         return put("/config", {{"default_freight_cost", "-5"}});
       },
       "默认运费成本须为 0 到 1 亿元"},
      {"window too long",
       [&] {
         return put("/config", {{"aftersale_window_days", "366"}});
       },
       "售后期须为 0 到 365 天"},
      {"unknown kind",
       [&] {
         return post(sessionPath("/costs"), {{"kind", "房租"}, {"amount", 100}});
       },
       "请选择费用类型"},
      {"zero amount",
       [&] {
         return post(sessionPath("/costs"), {{"kind", "投流"}, {"amount", 0}});
       },
       "费用金额须为 0.01 到 1 亿元"},
      {"amount over the limit",
       [&] {
         return post(sessionPath("/costs"), {{"kind", "投流"}, {"amount", 10'000'000'001}});
       },
       "费用金额须为 0.01 到 1 亿元"},
      {"fractional amount",
       [&] {
         // Amounts are whole cents; a fraction gets the message for a wrong format, not the one
         // for the range.
         return post(sessionPath("/costs"), {{"kind", "投流"}, {"amount", 1.5}});
       },
       "参数格式不正确"},
      {"unknown session",
       [&] {
         return post("/sessions/999/costs", {{"kind", "投流"}, {"amount", 100}});
       },
       "直播场次不存在"},
      {"cost of another session", [&] { return del("/sessions/999/costs/1"); }, "场次费用不存在"},
      {"profit of an unknown session", [&] { return get("/sessions/999/profit"); },
       "直播场次不存在"},
  };
  // One cost that stays: the later count of 1 shows both that no refused cost was stored and that
  // the refused deletion removed nothing.
  okData(post(sessionPath("/costs"), {{"kind", "场地"}, {"amount", 100}}));
  const Json before = sql("SELECT key, value FROM sys_config ORDER BY key");
  for (const auto& c : cases)
    EXPECT_FAIL(c.call(), c.text) << c.what;
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM ship_record"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM ship_cost"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM session_cost"), 1);
  EXPECT_EQ(sql("SELECT key, value FROM sys_config ORDER BY key"), before);
}

// The session ends on 12-20 and no window is set at first, so the dates show one of 15 days: 01-04
// is still inside, 01-05 is outside.
TEST_F(ProfitApi, SettlesWhenTheAfterSalesWindowHasPassed) {
  order(1);
  EXPECT_EQ(profit()["settled"], false);
  clock::setFixedNow("2027-01-04 09:00:00"); // the 15th day after the end: still open
  EXPECT_EQ(profit()["settled"], false);
  clock::setFixedNow("2027-01-05 09:00:00");
  EXPECT_EQ(profit()["settled"], true);
  // The same moment turns unsettled again, so the state follows the present setting and is not
  // fixed once reached.
  okData(put("/config", {{"aftersale_window_days", "30"}}));
  EXPECT_EQ(profit()["settled"], false);
  // A session still live has no end, so it never settles.
  okData(put(sessionPath(), {{"title", "周末专场"},
                             {"anchor_name", "小美"},
                             {"platform", "抖音"},
                             {"start_time", "2026-12-20 20:00:00"}}));
  okData(put("/config", {{"aftersale_window_days", "0"}}));
  EXPECT_EQ(profit()["settled"], false);
}

TEST_F(ProfitApi, TheBoardListsTotalsSortsAndFilters) {
  okData(put("/config", {{"platform_fee_rates", R"({"抖音":0,"快手":100})"}}));
  const int64_t other = okData(post("/sessions", {{"title", "快手夜场"},
                                                  {"anchor_name", "阿杰"},
                                                  {"platform", "快手"},
                                                  {"start_time", "2026-12-18 20:00:00"},
                                                  {"end_time", "2026-12-18 23:00:00"}}))["id"];
  order(2); // 6000 in 周末专场, cost 2200, commission 10 % by the default terms: 600
  Json body = orderBody(1, "小李");
  body["session_id"] = other;
  okData(post("/orders", body)); // 3000 in 快手夜场, cost 1100, 300 commission, 300 fee
  okData(post(sessionPath("/costs"), {{"kind", "场地"}, {"amount", 5000}}));
  // The profits are 1300, 0 for the system session, which has no orders, and -1800, so the
  // expected order runs through zero.
  const Json all = okData(get("/stats/session-profit?sort=profit&order=desc"));
  ASSERT_EQ(all["total"], 3); // with the system session
  EXPECT_EQ(all["list"][0]["id"], other);
  EXPECT_EQ(all["list"][0]["profit"], 3000 - 1100 - 300 - 300);
  EXPECT_EQ(all["list"][0]["margin"], 43.3);
  EXPECT_EQ(all["list"][2]["id"], session_);
  EXPECT_EQ(all["list"][2]["profit"], 6000 - 2200 - 600 - 5000);
  EXPECT_EQ(all["totals"]["profit"], 1300 - 1800);
  EXPECT_EQ(all["totals"]["net_sales"], 9000);
  // Worked out from the totals, -500 on 9000, and not as a mean of the sessions' margins of 43.3
  // and -30.
  EXPECT_EQ(all["totals"]["margin"], -5.6);
  const Json byMargin = okData(get("/stats/session-profit?sort=margin&order=asc"));
  EXPECT_EQ(byMargin["list"][0]["id"], session_);
  // The total counts the sessions under the filter, whatever the page holds. The third case needs
  // the end date to reach to the end of its day, since the session starts at 20:00.
  struct Case {
    const char* query;
    int64_t total;
  } cases[] = {
      {"?platform=%E5%BF%AB%E6%89%8B", 1},                // 快手
      {"?anchor=%E5%B0%8F", 1},                           // 小, in the anchor's name
      {"?start=2026-12-19&end=2026-12-20", 1},            // bare dates widened
      {"?start=2026-12-18&end=2026-12-20&pageSize=1", 2}, // paged, total over the filter
  };
  for (const auto& c : cases)
    EXPECT_EQ(okData(get(std::string("/stats/session-profit") + c.query))["total"], c.total)
        << c.query;
  const Json page = okData(get("/stats/session-profit?start=2026-12-18&end=2026-12-20&pageSize=1"));
  EXPECT_EQ(page["list"].size(), 1u);
  EXPECT_EQ(page["totals"]["sessions"], 2);

  // The workbook holds the board's rows under the same filters, money in yuan.
  const Json exported = okData(post(
      "/export",
      {{"type", "session_profit"}, {"platform", "快手"}, {"path", dataRoot() + "/profit.xlsx"}}));
  const XlsxBook book = readXlsx(exported["path"]);
  ASSERT_EQ(book.error, "");
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets[0].name, "场次利润");
  ASSERT_EQ(book.sheets[0].rows.size(), 2u);
  EXPECT_EQ(rowTexts(book.sheets[0], 0)[14], "利润");
  const std::vector<std::string> row = rowTexts(book.sheets[0], 1);
  EXPECT_EQ(row[1], "快手夜场");
  // 1300 cents are 13 yuan, written without decimals.
  EXPECT_EQ(row[14], "13");
  EXPECT_EQ(row[15], "43.3");
  // The session ended two days before the fixed time, inside the after-sales window, so its profit
  // is still an estimate.
  EXPECT_EQ(row[16], "预估");
}

} // namespace
} // namespace cv::testing
