/*
 * Drives the shipping endpoints through API calls, then reads the database directly to see what
 * they stored. A test places orders with order(), forces a status with setStatus where it needs
 * one, ships singly or as a batch, and compares ship_record, live_order and sys_log with literal
 * rows. SetUp fixes the clock, so default times and the date inside order numbers are known in
 * advance. Order numbers count up from 0001 within a test, so the sequence of order() calls
 * decides which number a text must contain.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"

#include <vector>

namespace cv::testing {
namespace {

class ShippingApi : public ApiFixture {
protected:
  void SetUp() override {
    // The base runs first because seedSku writes to the database that dbPath() names.
    ApiFixture::SetUp();
    clock::setFixedNow("2026-12-20 10:00:00");
    sku_ = seedSku(dbPath(), {.stock = 100});
  }

  // Places a one-line order through the API, so numbering and totals are the real ones: 1 unit at
  // 1000 gives the total_amount of 1000 that the shipment list shows. It hangs on the system
  // session, whose title appears there as "非直播订单".
  int64_t order(const std::string& buyer = "阿花") {
    Json body = {{"session_id", sqlInt("SELECT id FROM live_session WHERE is_system = 1")},
                 {"buyer_nickname", buyer},
                 {"phone", "13800000000"},
                 {"items", {{{"sku_id", sku_}, {"qty", 1}, {"price", 1000}}}}};
    return okData(post("/orders", body))["id"];
  }
  // Writes the column directly, which reaches states such as "退款中" without running the steps that
  // normally lead there.
  void setStatus(int64_t id, const std::string& status) {
    writeSql(dbPath(),
             "UPDATE live_order SET status = '" + status + "' WHERE id = " + std::to_string(id));
  }
  std::string statusOf(int64_t id) {
    return sql("SELECT status FROM live_order WHERE id = " + std::to_string(id))[0]["status"];
  }
  Json ship(int64_t id, const Json& body) {
    return post("/orders/" + std::to_string(id) + "/ship", body);
  }
  int64_t records() { return sqlInt("SELECT COUNT(1) FROM ship_record"); }

  int64_t sku_ = 0;
};

TEST_F(ShippingApi, SingleRegistrationRefusals) {
  const int64_t id = order();
  // Valid in itself, so a refusal of `good` can only come from the order: an unknown id or a
  // status that bars shipping.
  const Json good = {{"express_company", "顺丰速运"}, {"express_no", "SF100"}};
  struct Case {
    const char* what;
    int64_t id;
    Json body;
    std::string text;
  } cases[] = {
      {"not an object", id, Json::array(), "参数格式不正确"},
      {"number as a number",
       id,
       {{"express_company", "顺丰速运"}, {"express_no", 100}},
       "参数格式不正确"},
      {"blank courier",
       id,
       {{"express_company", " "}, {"express_no", "SF1"}},
       "请填写快递公司与快递单号"},
      {"white-space number",
       id,
       {{"express_company", "顺丰速运"}, {"express_no", " \t"}},
       "请填写快递公司与快递单号"},
      {"unknown order", 999, good, "订单不存在"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(ship(c.id, c.body), c.text) << c.what;
  // The refusal quotes the current status, and the order must still have that status afterwards.
  for (const char* status : {"已关闭", "已退款", "退款中"}) {
    setStatus(id, status);
    EXPECT_FAIL(ship(id, good), std::string("订单当前状态为「") + status + "」，无法登记发货");
    EXPECT_EQ(statusOf(id), status);
  }
  // Covers all eight refusals above, five from the table and three by status: none may leave a
  // record or a log entry.
  EXPECT_EQ(records(), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '发货'"), 0);
}

TEST_F(ShippingApi, SingleRegistrationShipsAndASecondOneAddsARecord) {
  const int64_t id = order();
  // The padding is deliberate: " SF100 " must be stored and logged as "SF100".
  EXPECT_EQ(
      okData(ship(id, {{"express_company", " 顺丰速运 "}, {"express_no", " SF100 "}}))["message"],
      "发货信息已登记");
  EXPECT_EQ(statusOf(id), "已发货");
  // With no ship_time in the body, the fixed clock supplies it, so it equals created_at.
  Json first = sql("SELECT express_company, express_no, ship_time, created_at FROM ship_record")[0];
  EXPECT_EQ(first, Json({{"express_company", "顺丰速运"},
                         {"express_no", "SF100"},
                         {"ship_time", "2026-12-20 10:00:00"},
                         {"created_at", "2026-12-20 10:00:00"}}));
  // The log names the order by its number, "CV" + 20261220 + 0001, while object_id holds the row
  // id as text.
  EXPECT_EQ(sql("SELECT action, object_id, content FROM sys_log WHERE module = '发货'")[0],
            Json({{"action", "登记发货"},
                  {"object_id", std::to_string(id)},
                  {"content", "CV202612200001 顺丰速运 SF100"}}));

  // An order already shipped accepts another registration. The explicit ship_time lies a day after
  // the fixed clock, which shows that the given value wins over the default.
  okData(ship(id, {{"express_company", "中通快递"},
                   {"express_no", "ZT200"},
                   {"ship_time", "2026-12-21 08:00:00"}}));
  EXPECT_EQ(records(), 2);
  EXPECT_EQ(statusOf(id), "已发货");
  // The order list shows one shipment per order, here the second record and not SF100.
  Json row = okData(get("/orders"))["list"][0];
  EXPECT_EQ(row["express_no"], "ZT200");
  EXPECT_EQ(row["ship_time"], "2026-12-21 08:00:00");

  // A completed order gains a record and keeps its status.
  setStatus(id, "已完成");
  okData(ship(id, {{"express_company", "中通快递"}, {"express_no", "ZT300"}}));
  EXPECT_EQ(statusOf(id), "已完成");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow"), 1); // shipping never moves stock
}

TEST_F(ShippingApi, BatchShipsEachOrderOnItsOwn) {
  // Bodies are raw text because "{" could not be built as a Json value. Broken JSON gets the same
  // answer as an empty selection. No order exists yet when "blank courier" names id 1, so the
  // courier is checked before the orders are judged.
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  } cases[] = {
      {"no JSON", "{", "请选择需要发货的订单"},
      {"ids not a list", R"({"ids": 3, "express_company": "顺丰速运"})", "请选择需要发货的订单"},
      {"no ids", R"({"ids": [], "express_company": "顺丰速运"})", "请选择需要发货的订单"},
      {"blank courier", R"({"ids": [1], "express_company": "  "})", "请填写快递公司"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/ship/batch", c.body), c.text) << c.what;

  // The pending order is created first and so gets the lowest id, yet it is sent third below.
  const int64_t pending = order("甲"), shipped = order("乙"), refunding = order("丙");
  setStatus(shipped, "已发货");
  setStatus(refunding, "退款中");
  // One hour later than the orders, so ship_time shows the moment of the batch and not that of the
  // order.
  clock::setFixedNow("2026-12-20 11:00:00");
  // Five entries, one shipment: already shipped, unknown and refunding are skipped, and the
  // repeated id counts once. An empty express_no is accepted here, unlike in the single
  // registration.
  Json done = okData(post("/ship/batch", {{"ids", {shipped, 999, pending, refunding, pending}},
                                          {"express_company", " 韵达快递 "},
                                          {"express_no", ""}}));
  EXPECT_EQ(done, Json({{"message", "成功发货 1 单"}, {"count", 1}}));
  EXPECT_EQ(statusOf(pending), "已发货");
  EXPECT_EQ(statusOf(refunding), "退款中");
  EXPECT_EQ(sql("SELECT order_id, express_company, express_no, ship_time FROM ship_record")[0],
            Json({{"order_id", pending},
                  {"express_company", "韵达快递"},
                  {"express_no", ""},
                  {"ship_time", "2026-12-20 11:00:00"}}));
  EXPECT_EQ(records(), 1); // the id listed twice was shipped once
  // A batch writes one log row for the whole call, with no object_id. Comparing the complete
  // result also catches a surplus row.
  EXPECT_EQ(sql("SELECT action, object_id, content FROM sys_log WHERE module = '发货'"),
            Json::parse(R"([{"action": "批量发货", "object_id": "",
                             "content": "成功发货 1 单，快递公司 韵达快递"}])"));

  // The first batch has shipped `pending`, so neither id qualifies now. A batch that ships nothing
  // is a failure, and the log count stays at 1.
  EXPECT_FAIL(post("/ship/batch", {{"ids", {pending, shipped}}, {"express_company", "顺丰速运"}}),
              "所选订单均不满足发货条件");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '发货'"), 1);

  // One express_no given for a batch is written to the record of each order in it.
  const int64_t a = order("丁"), b = order("戊");
  EXPECT_EQ(okData(post("/ship/batch", {{"ids", {a, b}},
                                        {"express_company", "顺丰速运"},
                                        {"express_no", "SF-ALL"}}))["count"],
            2);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM ship_record WHERE express_no = 'SF-ALL'"), 2);
}

TEST_F(ShippingApi, ShipmentListJoinsOrdersAndFilters) {
  const int64_t a = order("花花"), b = order("草草");
  okData(ship(a, {{"express_company", "顺丰速运"},
                  {"express_no", "SF1"},
                  {"ship_time", "2026-12-20 12:00:00"}}));
  okData(ship(b, {{"express_company", "中通快递"},
                  {"express_no", "ZT2"},
                  {"ship_time", "2026-12-22 12:00:00"}}));
  Json page = okData(get("/shipments"));
  EXPECT_EQ(page["total"], 2);
  // `b` has both the later ship_time and the higher id, so it leads the list.
  Json newest = page["list"][0];
  EXPECT_EQ(newest["order_id"], b);
  EXPECT_EQ(newest["order_no"], "CV202612200002");
  EXPECT_EQ(newest["buyer_nickname"], "草草");
  EXPECT_EQ(newest["phone"], "13800000000");
  EXPECT_EQ(newest["total_amount"], 1000);
  EXPECT_EQ(newest["order_status"], "已发货");
  EXPECT_EQ(newest["session_title"], "非直播订单");

  // Expected ids per filter. A part of the courier's name is enough, and keyword finds the
  // tracking number, the order number or the buyer. A bare end date includes its whole day:
  // 2026-12-20 keeps `a`, shipped at 12:00. Page 2 at size 1 holds the second newest, again `a`.
  struct Case {
    const char* query;
    std::vector<int64_t> orders;
  } cases[] = {
      {"?express_company=%E9%A1%BA%E4%B8%B0", {a}}, // 顺丰
      {"?keyword=ZT", {b}},
      {"?keyword=CV202612200001", {a}},
      {"?keyword=%E8%8D%89", {b}}, // 草
      {"?start=2026-12-21", {b}},
      {"?end=2026-12-20", {a}},
      {"?pageSize=1&page=2", {a}},
  };
  for (const auto& c : cases) {
    const Json found = okData(get(std::string("/shipments") + c.query));
    std::vector<int64_t> ids;
    for (const auto& r : found["list"])
      ids.push_back(r["order_id"]);
    // Comparing whole vectors checks the order as well and rejects extra rows.
    EXPECT_EQ(ids, c.orders) << c.query;
  }
}

} // namespace
} // namespace cv::testing
