/*
 * Drives the order endpoints over HTTP and then reads the tables directly, so an answer and the
 * rows behind it are checked separately. SetUp gives a test one session, two SKUs with known stock
 * and a fixed clock; the helpers build a valid body, post it and read back stock and ledger. The
 * refusal tests change one thing in a valid body and then show that orders, lines, customers,
 * stock and ledger stayed as they were. The later tests compare list searches with a plain SQL
 * scan, race many buyers for the last units, and probe the numeric limits.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"

#include <atomic>
#include <httplib.h>
#include <set>
#include <thread>
#include <vector>

namespace cv::testing {
namespace {

// googletest builds a new fixture object for each test, so the ids and the stock of 10 shirts and
// 5 caps start afresh. The stock figures expected below are worked out from those two numbers.
class OrdersApi : public ApiFixture {
protected:
  // The clock is fixed before anything is created, because order numbers and created_at are taken
  // from it: the first order of a test is CV202612200001. A test that moves the clock changes the
  // date part of the numbers that follow.
  void SetUp() override {
    ApiFixture::SetUp();
    clock::setFixedNow("2026-12-20 10:00:00");
    session_ = okData(post("/sessions", {{"title", "双十二专场"},
                                         {"anchor_name", "小王"},
                                         {"platform", "抖音"},
                                         {"start_time", "2026-12-20 09:00:00"}}))["id"];
    shirt_ = seedSku(dbPath(), {.product = "T恤", .spec = "红色", .stock = 10, .costPrice = 2000});
    cap_ = seedSku(dbPath(), {.product = "帽子", .spec = "均码", .stock = 5, .costPrice = 800});
  }

  // The price is in cents and belongs to the order line. It is independent of the SKU, whose cost
  // price is set in SetUp.
  static Json line(int64_t sku, int64_t qty, int64_t price) {
    return {{"sku_id", sku}, {"qty", qty}, {"price", price}};
  }
  // A body that is accepted as it stands, so a test alters just the field it is about. The freight
  // of 800 cents is part of the expected totals: one shirt at 1000 gives 1800. It reads session_,
  // so it is usable only after SetUp.
  Json order(Json items, const std::string& buyer = "阿花", const std::string& phone = "") {
    return {{"session_id", session_},    {"buyer_nickname", buyer}, {"phone", phone},
            {"address", "杭州市西湖区"}, {"freight", 800},          {"items", std::move(items)}};
  }
  Json create(const Json& body) { return okData(post("/orders", body)); }
  int64_t createId(const Json& body) { return create(body)["id"]; }
  // Reads the table rather than an endpoint, so the figure does not depend on the code under test.
  int64_t stockOf(int64_t sku) {
    return sqlInt("SELECT stock FROM base_sku WHERE id = " + std::to_string(sku));
  }
  std::string path(int64_t id, const std::string& tail = "") {
    return "/orders/" + std::to_string(id) + tail;
  }
  // change_type:direction:qty of a SKU's ledger rows, oldest first.
  std::vector<std::string> flows(int64_t sku) {
    std::vector<std::string> out;
    // The id gives the order of writing even while the clock stands still, so the expected vectors
    // also check which movement came first.
    for (const auto& r : sql("SELECT change_type, direction, qty FROM stock_flow WHERE sku_id = " +
                             std::to_string(sku) + " ORDER BY id"))
      out.push_back(r["change_type"].get<std::string>() + ":" + r["direction"].get<std::string>() +
                    ":" + std::to_string(r["qty"].get<int64_t>()));
    return out;
  }

  // SetUp fills these; 0 is just the value before that, and the refusal cases use 0 themselves as
  // "nothing chosen".
  int64_t session_ = 0, shirt_ = 0, cap_ = 0;
};

TEST_F(OrdersApi, CreateRefusalsWriteNothing) {
  // The cancelled session and the deleted cap exist but may not be used, which is a different
  // refusal from an unknown id such as session 999.
  const int64_t cancelled = okData(post(
      "/sessions", {{"title", "取消场"}, {"anchor_name", "小李"}, {"platform", "快手"}}))["id"];
  okData(post("/sessions/" + std::to_string(cancelled) + "/cancel", {}));
  writeSql(dbPath(), "UPDATE base_sku SET deleted = 1 WHERE id = " + std::to_string(cap_));
  // Takes a fresh valid body and replaces one field, so the refusal can only come from that field.
  auto with = [&](const std::string& key, Json value) {
    Json body = order({line(shirt_, 1, 100)});
    body[key] = std::move(value);
    return body;
  };
  struct Case {
    const char* what;
    Json body;
    const char* text;
  } cases[] = {
      {"not an object", Json::array(), "参数格式不正确"},
      {"freight as text", with("freight", "8"), "参数格式不正确"},
      {"fractional quantity", with("items", {{{"sku_id", shirt_}, {"qty", 1.5}}}),
       "参数格式不正确"},
      {"no session", with("session_id", 0), "请选择所属直播场次"},
      {"blank buyer", with("buyer_nickname", "  "), "请填写买家昵称"},
      {"negative freight", with("freight", -1), "运费不能为负数"},
      {"no lines", with("items", Json::array()), "请至少添加一条商品明细"},
      {"second line without SKU", with("items", {line(shirt_, 1, 1), line(0, 1, 1)}),
       "第 2 行未选择商品规格"},
      {"zero quantity", with("items", {line(shirt_, 0, 1)}), "第 1 行数量必须大于 0"},
      {"negative price", with("items", {line(shirt_, 1, -1)}), "第 1 行金额不能为负数"},
      {"unknown session", with("session_id", 999), "所属直播场次不存在"},
      {"cancelled session", with("session_id", cancelled), "所属直播场次已取消，无法录入订单"},
      {"deleted SKU", with("items", {line(shirt_, 1, 1), line(cap_, 1, 1)}),
       "商品 SKU 不存在或已删除"},
      // Each line alone fits the stock of 10, both together do not.
      {"two lines beyond the stock", with("items", {line(shirt_, 6, 1), line(shirt_, 6, 1)}),
       "库存不足：T恤 红色 当前库存 4，本次需要 6"},
  };
  // The cases run against one database without a reset between them, so a row left behind by any
  // of them shows up in the counts below.
  for (const auto& c : cases)
    EXPECT_FAIL(post("/orders", c.body), c.text) << c.what;

  // The last case is the hard one: its text reports 4 in stock, so the first line's 6 had already
  // come off the 10 when the second line was refused. Zero ledger rows and a stock of 10 show that
  // this was undone, and zero customers that the buyer was not kept either.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order_item"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM base_customer"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow"), 0);
  EXPECT_EQ(stockOf(shirt_), 10);
  // Nothing was numbered either: the next order is still the day's first.
  EXPECT_EQ(create(order({line(shirt_, 1, 100)}))["order_no"], "CV202612200001");
}

TEST_F(OrdersApi, CreateWritesOrderLinesStockAndLedgerInOneGo) {
  // One SKU appears on two lines at different prices, and one line costs nothing, so merged lines
  // or a dropped zero price would show.
  Json body = order({line(shirt_, 2, 4990), line(cap_, 1, 0), line(shirt_, 1, 3000)});
  body["remark"] = "加急";
  Json made = create(body);
  EXPECT_EQ(made["order_no"], "CV202612200001");
  const int64_t id = made["id"];

  Json o = sql("SELECT * FROM live_order WHERE id = " + std::to_string(id))[0];
  EXPECT_EQ(o["session_title"], "双十二专场");
  EXPECT_EQ(o["anchor_name"], "小王");
  EXPECT_EQ(o["platform"], "抖音");
  // 2 × 4990 + 0 + 3000 = 12980 cents; with the freight of 800 the total is 13780, which the log
  // text must repeat.
  EXPECT_EQ(o["goods_amount"], 2 * 4990 + 0 + 3000); // the SKU's own price is never used
  EXPECT_EQ(o["freight"], 800);
  EXPECT_EQ(o["total_amount"], 12980 + 800);
  EXPECT_EQ(o["status"], "待发货");
  // The body sends neither is_sample nor free_shipping, so this and the next line check what an
  // order becomes without them.
  EXPECT_EQ(o["order_type"], "直播订单");
  EXPECT_EQ(o["is_sample"], 0);
  EXPECT_EQ(o["remark"], "加急");
  EXPECT_EQ(o["created_at"], "2026-12-20 10:00:00");

  Json items = sql("SELECT product_name, sku_code, spec, qty, price, cost_price, amount "
                   "FROM live_order_item WHERE order_id = " +
                   std::to_string(id) + " ORDER BY id");
  ASSERT_EQ(items.size(), 3u); // two lines of one SKU stay two lines
  // Comparing the row as one object checks value types as well as values. The cost price of 2000
  // comes from the SKU, while the price of 4990 comes from the request.
  EXPECT_EQ(items[0], Json({{"product_name", "T恤"},
                            {"sku_code", "SKU-" + std::to_string(shirt_)},
                            {"spec", "红色"},
                            {"qty", 2},
                            {"price", 4990},
                            {"cost_price", 2000},
                            {"amount", 9980}}));
  EXPECT_EQ(items[1]["amount"], 0);
  EXPECT_EQ(items[1]["cost_price"], 800);

  // Shirts: 10 - 2 - 1 = 7; caps: 5 - 1 = 4. The free cap leaves stock like a paid one.
  EXPECT_EQ(stockOf(shirt_), 7);
  EXPECT_EQ(stockOf(cap_), 4);
  EXPECT_EQ(flows(shirt_), (std::vector<std::string>{"订单出库:out:2", "订单出库:out:1"}));
  // Two shirt lines and one cap line make 3 ledger rows, tied to the order by its number as
  // source_no.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow WHERE source_no = 'CV202612200001' AND "
                   "remark = '订单成交自动扣减'"),
            3);
  Json log = sql("SELECT action, object_id, content FROM sys_log WHERE module = '订单'")[0];
  EXPECT_EQ(log, Json({{"action", "新增订单"},
                       {"object_id", std::to_string(id)},
                       {"content", "CV202612200001 买家 阿花 金额 13780 分"}}));
}

TEST_F(OrdersApi, FreeShippingSamplesAndEndedOrSystemSessions) {
  // order() still sends a freight of 800 here; free shipping must override it, so the total is the
  // goods alone, 1000.
  Json body = order({line(shirt_, 1, 1000)});
  body["free_shipping"] = true;
  body["is_sample"] = true;
  // This session is not created by the test: the system one is already in the database, and its id
  // is looked up rather than assumed.
  body["session_id"] = sqlInt("SELECT id FROM live_session WHERE is_system = 1");
  const int64_t id = createId(body);
  Json o = sql("SELECT freight, total_amount, free_shipping, order_type, session_title "
               "FROM live_order WHERE id = " +
               std::to_string(id))[0];
  EXPECT_EQ(o, Json({{"freight", 0},
                     {"total_amount", 1000},
                     {"free_shipping", 1},
                     {"order_type", "样品订单"},
                     {"session_title", "非直播订单"}}));
  // An ended session still takes orders, unlike a cancelled one, which the refusal test covers.
  okData(post("/sessions/" + std::to_string(session_) + "/end", {}));
  createId(order({line(shirt_, 1, 1000)}));
  EXPECT_EQ(stockOf(shirt_), 8); // samples take stock out like any order
}

TEST_F(OrdersApi, BuyersBindToCustomersByPhoneThenByNickname) {
  auto customerOf = [&](int64_t orderId) {
    return sqlInt("SELECT customer_id FROM live_order WHERE id = " + std::to_string(orderId));
  };
  // Places one order for one shirt and returns the customer it was bound to. The test makes six
  // such calls, within the stock of 10; further cases have to stay inside that.
  auto place = [&](const std::string& buyer, const std::string& phone, const std::string& addr) {
    Json body = order({line(shirt_, 1, 100)}, buyer, phone);
    body["address"] = addr;
    return customerOf(createId(body));
  };
  // The customer table is empty at this point, so the rows get ids 1 to 4 in the order written.
  // The first two share a phone, which makes "the oldest" a real choice.
  writeSql(dbPath(), "INSERT INTO base_customer(nickname, phone, address) VALUES"
                     "('老客', '13800000000', '旧地址'), ('老客二号', '13800000000', ''),"
                     "('无电话', '', '某地'), ('有电话', '13900000000', '')");
  const int64_t byPhone = 1, noPhone = 3;

  // A phone match wins over the nickname, binds the oldest such customer and takes the address.
  EXPECT_EQ(place("别名", " 13800000000 ", "新地址"), byPhone);
  EXPECT_EQ(sql("SELECT address FROM base_customer WHERE id = 1")[0]["address"], "新地址");
  // Without an address the stored one stays.
  EXPECT_EQ(place("别名", "13800000000", ""), byPhone);
  EXPECT_EQ(sql("SELECT address FROM base_customer WHERE id = 1")[0]["address"], "新地址");
  // A phone-less buyer matches a phone-less customer of the same nickname, changing nothing.
  EXPECT_EQ(place(" 无电话 ", "", "别处"), noPhone);
  // An unknown phone falls back to the nickname; the phone is not copied into the record.
  EXPECT_EQ(place("无电话", "13700000000", ""), noPhone);
  // Covers the two calls above together: neither the address 别处 nor the phone 13700000000 may have
  // reached the record, because a match by nickname leaves it alone.
  EXPECT_EQ(sql("SELECT phone, address FROM base_customer WHERE id = 3")[0],
            Json({{"phone", ""}, {"address", "某地"}}));
  // A nickname that belongs to a customer with a phone does not match: a new customer.
  const int64_t fresh = place("有电话", "", "上海");
  // An id above 4 means a row was added rather than one of the four being reused.
  EXPECT_GT(fresh, 4);
  EXPECT_EQ(sql("SELECT nickname, phone, address FROM base_customer WHERE id = " +
                std::to_string(fresh))[0],
            Json({{"nickname", "有电话"}, {"phone", ""}, {"address", "上海"}}));
  // The next id in sequence shows that a customer was created, and the count below finds the phone
  // by its trimmed form, so the spaces were dropped before storing.
  EXPECT_EQ(place("新人", " 13600000000 ", "北京"), fresh + 1);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM base_customer WHERE phone = '13600000000'"), 1);
}

TEST_F(OrdersApi, NumbersRestartForANewPrefixAndANewDay) {
  // Each call places a real order for one shirt, so the number is taken as in normal use and the
  // stock of 10 bounds how many calls fit.
  auto next = [&] { return create(order({line(shirt_, 1, 100)}))["order_no"].get<std::string>(); };
  EXPECT_EQ(next(), "CV202612200001");
  EXPECT_EQ(next(), "CV202612200002");
  writeSql(dbPath(), "UPDATE sys_config SET value = 'LS' WHERE key = 'order_no_prefix'");
  EXPECT_EQ(next(), "LS202612200001");
  writeSql(dbPath(), "UPDATE sys_config SET value = '' WHERE key = 'order_no_prefix'");
  // The count runs per prefix and day: the LS order in between used up no CV number, so CV goes on
  // from 0002 to 0003 instead of restarting or skipping.
  EXPECT_EQ(next(), "CV202612200003"); // an empty setting means the initial prefix
  clock::setFixedNow("2026-12-21 00:00:01");
  EXPECT_EQ(next(), "CV202612210001");
}

TEST_F(OrdersApi, AmendmentPutsEveryOldLineBackAndTakesEveryNewLineOut) {
  const int64_t id = createId(order({line(shirt_, 2, 1000), line(cap_, 1, 500)}));
  // The new lines leave out the cap altogether, so it must come back through the old lines, not
  // through a comparison of quantities for SKUs that appear in both.
  Json amended = order({line(shirt_, 3, 900)}, " 阿花改 ", "13500000000");
  amended["freight"] = 1200;
  amended["remark"] = "改成三件";
  amended["session_id"] = 999; // ignored: an order stays in its session
  EXPECT_EQ(okData(put(path(id), amended))["message"], "订单已保存");

  // Creation left 8 shirts and 4 caps. The amendment puts 2 and 1 back and takes 3 shirts: 8 + 2 -
  // 3 = 7 and 4 + 1 = 5.
  EXPECT_EQ(stockOf(shirt_), 7);
  EXPECT_EQ(stockOf(cap_), 5);
  // The return stands before the new withdrawal. That order matters to the stock check, since
  // units the order already holds are available to its amended lines.
  EXPECT_EQ(flows(shirt_),
            (std::vector<std::string>{"订单出库:out:2", "订单改单回库:in:2", "订单出库:out:3"}));
  EXPECT_EQ(flows(cap_), (std::vector<std::string>{"订单出库:out:1", "订单改单回库:in:1"}));
  Json o = sql("SELECT session_id, buyer_nickname, phone, goods_amount, freight, total_amount, "
               "remark, status FROM live_order WHERE id = " +
               std::to_string(id))[0];
  // 3 × 900 = 2700, plus the freight of 1200, is 3900. The session is still the original one
  // although the body asked for 999.
  EXPECT_EQ(o, Json({{"session_id", session_},
                     {"buyer_nickname", "阿花改"},
                     {"phone", "13500000000"},
                     {"goods_amount", 2700},
                     {"freight", 1200},
                     {"total_amount", 3900},
                     {"remark", "改成三件"},
                     {"status", "待发货"}}));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order_item WHERE order_id = " + std::to_string(id)),
            1);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '修改订单' AND "
                   "content = 'CV202612200001 改单后金额 3900 分'"),
            1);

  // An unchanged amendment still writes one pair per line and leaves the stock as it was.
  okData(put(path(id), amended));
  // 7 + 3 - 3 = 7, while the ledger grows from 3 rows to 5. The count below is 2 because both
  // amendments took out one shirt line; the withdrawal at creation carries another remark.
  EXPECT_EQ(stockOf(shirt_), 7);
  EXPECT_EQ(flows(shirt_).size(), 5u);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow WHERE source_no = 'CV202612200001' AND "
                   "remark = '订单改单扣减库存'"),
            2);
}

TEST_F(OrdersApi, AmendmentRefusalsChangeNothing) {
  // Leaves 8 shirts and 4 caps, two ledger rows and a total of 2 × 1000 + 500 + 800 = 3300 cents,
  // the state that the end of the test expects to find again.
  const int64_t id = createId(order({line(shirt_, 2, 1000), line(cap_, 1, 500)}));
  struct Case {
    const char* what;
    Json body;
    const char* text;
  } cases[] = {
      {"not an object", "text", "参数格式不正确"},
      {"blank buyer", order({line(shirt_, 1, 1)}, " "), "请填写买家昵称"},
      {"negative freight",
       [&] {
         // order() has no parameter for the freight, so a lambda called on the spot adjusts the
         // body inside the initializer.
         Json b = order({line(shirt_, 1, 1)});
         b["freight"] = -5;
         return b;
       }(),
       "运费不能为负数"},
      {"no lines", order(Json::array()), "请至少添加一条商品明细"},
      {"negative price", order({line(shirt_, 1, 1), line(cap_, 1, -2)}), "第 2 行金额不能为负数"},
      {"unknown SKU on line 2", order({line(shirt_, 1, 1), line(999, 1, 1)}),
       "第 2 行：商品 SKU 不存在或已删除"},
      {"beyond the stock", order({line(shirt_, 13, 1)}),
       "库存不足：T恤 红色 当前库存 10，本次需要 13"},
  };
  // The stock case shows how far a refused amendment gets: 8 are on the shelf, but the text says
  // 10 because the old line's 2 are already back. The refusal has to undo that return as well.
  for (const auto& c : cases)
    EXPECT_FAIL(put(path(id), c.body), c.text) << c.what;
  EXPECT_FAIL(put(path(999), order({line(shirt_, 1, 1)})), "订单不存在");

  // A SKU of an old line deleted since: the goods cannot go back, so nothing is amended.
  writeSql(dbPath(), "UPDATE base_sku SET deleted = 1 WHERE id = " + std::to_string(cap_));
  // The new body names no cap, so this refusal comes from returning the old cap line. It therefore
  // has no line number, unlike the unknown SKU on a new line above.
  EXPECT_FAIL(put(path(id), order({line(shirt_, 1, 1)})), "商品 SKU 不存在或已删除");

  EXPECT_EQ(stockOf(shirt_), 8);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow"), 2);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order_item WHERE order_id = " + std::to_string(id)),
            2);
  EXPECT_EQ(sqlInt("SELECT total_amount FROM live_order WHERE id = " + std::to_string(id)), 3300);
}

TEST_F(OrdersApi, OrdersThatMovedOnOnlyTakeARemarkOrNothing) {
  const int64_t id = createId(order({line(shirt_, 1, 1000)}));
  struct Case {
    const char* status;
    const char* answer; // nullptr: refused
  } cases[] = {
      {"已发货", "订单已发货，仅备注已更新"},
      {"已完成", "订单已发货，仅备注已更新"},
      {"退款中", "订单已发货，仅备注已更新"},
      {"已退款", nullptr},
      {"已关闭", nullptr},
  };
  for (const auto& c : cases) {
    // There is no WHERE because this test holds a single order. Clearing the remark as well lets
    // each round show whether its own remark was written.
    writeSql(dbPath(),
             std::string("UPDATE live_order SET status = '") + c.status + "', remark = ''");
    // On an order awaiting shipment this body would be refused for its blank buyer and missing
    // lines. Being accepted here shows that those checks come after the status decides what may
    // change.
    Json body = order(Json::array(), ""); // neither lines nor buyer are looked at
    body["remark"] = std::string("备注") + c.status;
    if (c.answer) {
      EXPECT_EQ(okData(put(path(id), body))["message"], c.answer) << c.status;
      EXPECT_EQ(sql("SELECT remark FROM live_order")[0]["remark"], body["remark"]);
    } else {
      EXPECT_FAIL(put(path(id), body),
                  std::string("订单当前状态为「") + c.status + "」，不允许修改");
      EXPECT_EQ(sql("SELECT remark FROM live_order")[0]["remark"], "");
    }
  }
  // Three of the five statuses accept the remark, so three rows; the two refused ones leave no
  // log.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '修改订单备注' AND "
                   "content = 'CV202612200001'"),
            3);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order_item"), 1);
  EXPECT_EQ(sqlInt("SELECT total_amount FROM live_order"), 1800);
}

TEST_F(OrdersApi, CancellationReturnsEveryLineOnce) {
  // Two lines of one SKU: the return must write a ledger row per line, not one row of 5.
  const int64_t id = createId(order({line(shirt_, 2, 1000), line(shirt_, 3, 1000)}));
  EXPECT_EQ(stockOf(shirt_), 5);
  EXPECT_EQ(okData(post(path(id, "/cancel"), {}))["message"], "订单已取消，库存已回补");
  EXPECT_EQ(stockOf(shirt_), 10);
  EXPECT_EQ(flows(shirt_), (std::vector<std::string>{"订单出库:out:2", "订单出库:out:3",
                                                     "订单取消回库:in:2", "订单取消回库:in:3"}));
  EXPECT_EQ(sql("SELECT status FROM live_order")[0]["status"], "已关闭");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '取消订单' AND "
                   "content = 'CV202612200001 库存已回补'"),
            1);

  // A closed order cannot be cancelled again, which is what keeps its goods from being added to
  // the stock twice.
  EXPECT_FAIL(post(path(id, "/cancel"), {}), "只有待发货订单可以取消，当前状态为「已关闭」");
  EXPECT_FAIL(post(path(999, "/cancel"), {}), "订单不存在");
  const int64_t shipped = createId(order({line(shirt_, 1, 1000)}));
  // The status is set directly, so the refusal is tested without depending on the shipping
  // endpoint.
  writeSql(dbPath(),
           "UPDATE live_order SET status = '已发货' WHERE id = " + std::to_string(shipped));
  EXPECT_FAIL(post(path(shipped, "/cancel"), {}), "只有待发货订单可以取消，当前状态为「已发货」");

  // A SKU deleted since cannot take its goods back: the order stays as it was.
  const int64_t other = createId(order({line(cap_, 1, 100)}));
  writeSql(dbPath(), "UPDATE base_sku SET deleted = 1 WHERE id = " + std::to_string(cap_));
  EXPECT_FAIL(post(path(other, "/cancel"), {}), "商品 SKU 不存在或已删除");
  EXPECT_EQ(sql("SELECT status FROM live_order WHERE id = " + std::to_string(other))[0]["status"],
            "待发货");
  // 10 less the one shirt the shipped order still holds. Its refused cancellation returned
  // nothing.
  EXPECT_EQ(stockOf(shirt_), 9);
}

TEST_F(OrdersApi, ListFiltersAndShowsLinesAndNewestShipment) {
  const int64_t a =
      createId(order({line(shirt_, 2, 1000), line(cap_, 1, 500)}, "花花", "13812345678"));
  Json sample = order({line(shirt_, 1, 0)}, "草草", "13900001111");
  sample["is_sample"] = true;
  const int64_t b = createId(sample);
  // Moving the clock gives c its own day and number, CV202612220001, which the date and order
  // number cases below rely on.
  clock::setFixedNow("2026-12-22 08:00:00");
  const int64_t c = createId(order({line(cap_, 1, 500)}, "木木"));
  // Two shipments for one order: the list has to show the one with the later ship time, and
  // shipping also moves a to 已发货 for the status case.
  okData(post(path(a, "/ship"), {{"express_company", "顺丰速运"}, {"express_no", "SF1"}}));
  okData(post(path(a, "/ship"), {{"express_company", "中通快递"},
                                 {"express_no", "ZT2"},
                                 {"ship_time", "2026-12-22 09:00:00"}}));

  Json page = okData(get("/orders"));
  EXPECT_EQ(page["total"], 3);
  // The list is newest first, so a, created first, is the last of three. The entry at 0 is c,
  // which has no shipment and therefore null fields.
  Json first = page["list"][2];
  EXPECT_EQ(first["id"], a);
  EXPECT_EQ(first["items_summary"], "T恤 红色 ×2；帽子 均码 ×1");
  EXPECT_EQ(first["express_company"], "中通快递");
  EXPECT_EQ(first["express_no"], "ZT2");
  EXPECT_EQ(first["ship_time"], "2026-12-22 09:00:00");
  EXPECT_EQ(first["status"], "已发货");
  EXPECT_TRUE(page["list"][0]["express_no"].is_null());

  // The ids are expected in list order, not as a set. The end date includes its whole day, since
  // end=2026-12-20 finds orders entered at 10:00. In ids, an unreadable or unknown entry is passed
  // over, yet a list with nothing readable in it matches no order rather than lifting the filter.
  struct Case {
    std::string query;
    std::vector<int64_t> ids;
  } cases[] = {
      {"?buyer=" + std::string("%E8%8D%89"), {b}}, // part of the nickname 草
      {"?buyer=2345", {a}},                        // part of the phone
      {"?buyer=CV202612220001", {c}},              // the order number
      {"?is_sample=1", {b}},
      {"?is_sample=0", {c, a}},
      {"?is_sample=", {c, b, a}},
      {"?status=%E5%B7%B2%E5%8F%91%E8%B4%A7", {a}}, // 已发货
      {"?session_id=" + std::to_string(session_), {c, b, a}},
      {"?session_id=999", {}},
      {"?anchor=%E7%8E%8B&platform=%E6%8A%96%E9%9F%B3", {c, b, a}},
      {"?start=2026-12-22&end=2026-12-22", {c}},
      {"?end=2026-12-20", {b, a}},
      {"?page=2&pageSize=2", {a}},
      {"?ids=" + std::to_string(a) + "," + std::to_string(c), {c, a}},
      {"?ids=" + std::to_string(a) + ",x,999&is_sample=0", {a}},
      {"?ids=x", {}},
  };
  for (const auto& cs : cases) {
    const Json found = okData(get("/orders" + cs.query));
    std::vector<int64_t> ids;
    for (const auto& r : found["list"])
      ids.push_back(r["id"]);
    EXPECT_EQ(ids, cs.ids) << cs.query;
  }
  // A page past the end is an empty array, not an error, and the total still counts the matches.
  Json beyond = okData(get("/orders?page=9"));
  EXPECT_EQ(beyond["list"], Json::array());
  EXPECT_EQ(beyond["total"], 3);
}

// More orders than a search lists by number hold the fragment: the list counts and pages them
// another way, with the same answer as the scan.
TEST_F(OrdersApi, AFragmentMostOrdersHoldIsCountedAndPagedAsTheScanDoes) {
  // Rows are inserted by SQL because 50003 requests would take too long. Ids equal i; every third
  // order is shipped, and i = 7 and i = 25007 are deleted. The day is 20 - i % 19, so it jumps
  // back and forth as ids grow, and sorting by created_at gives a different order from sorting by
  // id.
  writeSql(dbPath(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                     "50003) INSERT INTO live_order(order_no, buyer_nickname, status, deleted, "
                     "created_at) SELECT printf('CV2026%08d', i), '常客', CASE WHEN i % 3 = 0 "
                     "THEN '已发货' ELSE '待发货' END, CASE WHEN i % 25000 = 7 THEN 1 ELSE 0 END, "
                     "printf('2026-12-%02d "
                     "10:00:00', 20 - i % 19) FROM n");
  // A rarer name among them, on the two deleted orders too.
  writeSql(dbPath(), "UPDATE live_order SET buyer_nickname = '常客稀客' WHERE id % 1000 = 7");
  // SQLite's LIKE ignores the case of ASCII letters, so this one condition serves the searches for
  // CV2026, cv2026 and V2026 alike: each of the inserted numbers contains them.
  const std::string like = " AND order_no LIKE '%cv2026%'";
  const std::string rare = " AND buyer_nickname LIKE '%稀客%'";
  // where and order are pasted into the plain scan that yields the expected answer. Looking at one
  // column is enough: these rows are given no phone, and the names and numbers share no
  // characters.
  struct Case {
    std::string query, where, order;
  } cases[] = {
      {"?buyer=CV2026&pageSize=3", like, "id DESC"},
      {"?buyer=cv2026&page=2&pageSize=3", like, "id DESC"},
      {"?buyer=V2026&sort=oldest&page=3&pageSize=3", like, "created_at, id"},
      {"?buyer=CV2026&status=%E5%B7%B2%E5%8F%91%E8%B4%A7&page=2&pageSize=3", // 已发货
       like + " AND status = '已发货'", "id DESC"},
      // Two characters and one: the common name, the rare one, and either beside a status.
      {"?buyer=%E5%B8%B8%E5%AE%A2&page=2&pageSize=3", " AND buyer_nickname LIKE '%常客%'",
       "id DESC"},
      {"?buyer=%E7%A8%80%E5%AE%A2&page=2&pageSize=3", rare, "id DESC"},
      {"?buyer=%E7%A8%80%E5%AE%A2&sort=oldest&pageSize=3", rare, "created_at, id"},
      {"?buyer=%E5%AE%A2&status=%E5%B7%B2%E5%8F%91%E8%B4%A7&pageSize=3",
       " AND buyer_nickname LIKE '%客%' AND status = '已发货'", "id DESC"},
      {"?buyer=%E7%A8%80&status=%E5%B7%B2%E5%8F%91%E8%B4%A7&pageSize=3",
       rare + " AND status = '已发货'", "id DESC"},
  };
  for (const auto& cs : cases) {
    const Json found = okData(get("/orders" + cs.query));
    const std::string rows = "FROM live_order WHERE deleted = 0" + cs.where;
    EXPECT_EQ(found["total"], sql("SELECT COUNT(1) AS n " + rows)[0]["n"]) << cs.query;
    // The 3 here and in LIMIT must equal the pageSize of the queries above: page 2 skips 3 rows,
    // page 3 skips 6. The page is read from the answer, so a query that names none works too.
    const int64_t offset = (found["page"].get<int64_t>() - 1) * 3;
    Json expected = Json::array();
    for (const auto& r : sql("SELECT id " + rows + " ORDER BY " + cs.order + " LIMIT 3 OFFSET " +
                             std::to_string(offset)))
      expected.push_back(r["id"]);
    Json ids = Json::array();
    for (const auto& r : found["list"])
      ids.push_back(r["id"]);
    EXPECT_EQ(ids, expected) << cs.query;
  }
}

TEST_F(OrdersApi, DetailCarriesLinesShipmentsAfterSalesAndOrderLogs) {
  const int64_t id = createId(order({line(shirt_, 2, 1000), line(cap_, 1, 500)}));
  // The amendment adds the second order log row and replaces the shirt line, which is why the
  // detail below shows ×1.
  okData(put(path(id), order({line(shirt_, 1, 1000), line(cap_, 1, 500)})));
  okData(post(path(id, "/ship"), {{"express_company", "顺丰速运"}, {"express_no", "SF1"}}));
  okData(post(path(id, "/ship"), {{"express_company", "圆通速递"}, {"express_no", "YT2"}}));
  writeSql(dbPath(), "INSERT INTO after_sale(order_id, order_no, reason) VALUES(" +
                         std::to_string(id) + ", 'CV202612200001', '一'), (" + std::to_string(id) +
                         ", 'CV202612200001', '二')");

  Json d = okData(get(path(id)));
  EXPECT_EQ(d["order"]["order_no"], "CV202612200001");
  EXPECT_EQ(d["order"]["items_summary"], "T恤 红色 ×1；帽子 均码 ×1");
  ASSERT_EQ(d["items"].size(), 2u);
  EXPECT_EQ(d["items"][0]["sku_id"], shirt_);
  // The three lists do not run the same way: shipments are oldest first, after-sales and logs
  // newest first.
  ASSERT_EQ(d["ships"].size(), 2u);
  EXPECT_EQ(d["ships"][0]["express_no"], "SF1"); // oldest first
  ASSERT_EQ(d["after_sales"].size(), 2u);
  EXPECT_EQ(d["after_sales"][0]["reason"], "二"); // newest first
  // Only the order's own log rows: shipping writes under another module.
  ASSERT_EQ(d["logs"].size(), 2u);
  EXPECT_EQ(d["logs"][0]["action"], "修改订单");
  EXPECT_EQ(d["logs"][1]["action"], "新增订单");
  EXPECT_EQ(d["logs"][0]["username"], "管理员");
  EXPECT_FAIL(get(path(999)), "订单不存在");
  // An id that is not a number gets the same answer as one that does not exist.
  EXPECT_FAIL(get("/orders/x"), "订单不存在");
}

// Many buyers order the last units of one SKU at the same moment.
TEST_F(OrdersApi, ConcurrentOrdersNeverOversellTheLastUnits) {
  constexpr int kClients = 24;
  const int64_t last = seedSku(dbPath(), {.product = "限量款", .spec = "黑", .stock = 10});
  const int64_t socks = seedSku(dbPath(), {.product = "袜子", .spec = "白", .stock = 100});
  // One login before the threads start; they share the token, so the race is between orders alone.
  const std::string token = login("admin", "580917");
  std::atomic<int> made{0}, short_{0};
  // Holds the threads back until they have all been started, so that the requests overlap instead
  // of trickling in as threads are created.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    // i is captured by value because the loop goes on changing it. The rest is captured by
    // reference, so the threads must be joined before these locals go away.
    threads.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port());
      c.set_read_timeout(120,
                         0); // the orders queue for the one connection; a loaded machine is slow
      // Every third buyer takes socks first, which the refused ones must give back.
      Json items = Json::array();
      if (i % 3 == 0) items.push_back(line(socks, 1, 100));
      items.push_back(line(last, 1, 9900));
      // Calling order() from several threads works because it only reads session_. A nickname per
      // buyer makes each accepted order create its own customer, which the last count relies on.
      const Json body = order(items, "抢购" + std::to_string(i));
      while (!go)
        std::this_thread::yield();
      auto res = c.Post("/api/orders", {{"X-Token", token}}, body.dump(), "application/json");
      // Without the return, the lines below would read the body of an answer that never came.
      if (!res) {
        ADD_FAILURE() << "no answer: " << httplib::to_string(res.error());
        return;
      }
      // An answer that is neither success nor the exact shortage at stock 0 raises no counter, so
      // the sums 10 and 14 below expose it. Stock 0 in the text also means that no refused buyer
      // saw a negative figure.
      Json env = Json::parse(res->body);
      if (env["code"] == 0)
        ++made;
      else if (env["msg"].get<std::string>().starts_with("库存不足：限量款 黑 当前库存 0"))
        ++short_;
    });
  }
  go = true;
  for (auto& t : threads)
    t.join();

  EXPECT_EQ(made, 10);
  EXPECT_EQ(short_, kClients - 10);
  EXPECT_EQ(stockOf(last), 0);
  // Every unit is in the ledger once, and the ledger's running figures chain without gaps.
  Json ledger = sql("SELECT before_qty, after_qty, qty, source_no FROM stock_flow WHERE sku_id = " +
                    std::to_string(last) + " ORDER BY id");
  ASSERT_EQ(ledger.size(), 10u);
  std::set<std::string> sources;
  // Each order takes one unit, so row i goes from 10 - i to 9 - i: the first from 10 to 9, the
  // last from 1 to 0. Two orders reading the same stock would repeat a figure.
  for (size_t i = 0; i < ledger.size(); ++i) {
    EXPECT_EQ(ledger[i]["before_qty"], 10 - static_cast<int64_t>(i));
    EXPECT_EQ(ledger[i]["after_qty"], 9 - static_cast<int64_t>(i));
    sources.insert(ledger[i]["source_no"].get<std::string>());
  }
  EXPECT_EQ(sources.size(), 10u);
  EXPECT_EQ(sqlInt("SELECT COUNT(DISTINCT order_no) FROM live_order"), 10);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order"), 10);
  // The socks of refused orders were rolled back with them.
  EXPECT_EQ(stockOf(socks) + sqlInt("SELECT COALESCE(SUM(qty), 0) FROM live_order_item WHERE "
                                    "sku_id = " +
                                    std::to_string(socks)),
            100);
  // The 14 refused buyers were new customers too, and their records must be gone along with their
  // orders.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM base_customer"), 10);
}

TEST_F(OrdersApi, FiguresAndTextsBeyondTheLimitsAreRefusedBeforeAnythingIsWritten) {
  // One line comes to 10^16 cents and a thousand of them to 10^19, beyond the 64-bit maximum of
  // about 9.22 × 10^18. The sum must be checked while adding, or it would wrap before any limit is
  // compared.
  Json many = Json::array();
  for (int i = 0; i < 1000; ++i)
    many.push_back(line(shirt_, 1000000, 10000000000)); // each line within the limits
  Json longRemark = order({line(shirt_, 1, 100)});
  longRemark["remark"] = std::string(40000, 'x');
  Json hugeFreight = order({line(shirt_, 1, 100)});
  // 2^62 still fits in 64 bits, so it is read as a valid integer and has to be refused by the
  // limit, not as a malformed number.
  hugeFreight["freight"] = int64_t{1} << 62;
  struct Case {
    const char* what;
    Json body;
    const char* text;
  };
  // The 1 亿元 limit is 10000000000 cents. Two shirts at 6000000000 pass the price limit singly but
  // total 12000000000. Several of these bodies also ask for more than the stock, so their texts
  // show that the limits are checked first.
  const Case cases[] = {
      {"a price of 2^62", order({line(shirt_, 1, int64_t{1} << 62)}), "第 1 行单价不能超过 1 亿元"},
      {"a quantity past a million", order({line(cap_, 1, 100), line(shirt_, 1000001, 1)}),
       "第 2 行数量不能超过 1000000"},
      {"a freight of 2^62", hugeFreight, "运费不能超过 1 亿元"},
      {"a total past the 64-bit range", order(many), "订单金额超出可计算范围"},
      {"a total past 1 亿元", order({line(shirt_, 2, 6000000000)}), "订单金额不能超过 1 亿元"},
      {"a remark of 40,000 characters", longRemark, "备注不能超过 200 个字符"},
      {"a nickname past 40 characters", order({line(shirt_, 1, 100)}, std::string(41, 'n')),
       "买家昵称不能超过 40 个字符"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(post("/orders", c.body), c.text) << c.what;
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order"), 0);
  EXPECT_EQ(stockOf(shirt_), 10);
  // At the limits the order is taken and the customer list still sums.
  Json atLimit = order({line(shirt_, 1, 10000000000 - 800)}, std::string(40, 'n'));
  atLimit["remark"] = std::string(200, 'x');
  create(atLimit);
  EXPECT_EQ(okData(get("/customers"))["total"], 1);
}

} // namespace
} // namespace cv::testing
