/*
 * Sends requests to the customer endpoints and compares the replies with exact expected values;
 * for writes it also compares the rows left in base_customer and sys_log. Starting data goes in
 * through Seed or plain SQL instead of the API, so closed, refunded and deleted orders can be set
 * up directly. One fixture fixes the clock and provides a seed and a SKU. The fixture derived from
 * it adds three buyers, whose orders are chosen so that list, detail, reconciliation and lookup
 * give different figures wherever their counting rules differ.
 */
#include "base/clock.h"
#include "testing/aftersales_seed.h"
#include "testing/api_fixture.h"

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;
using testing::aftersales::Order;
using testing::aftersales::Seed;

// Base fixture for tests that start without customers; a test seeds the buyers it needs, and ids
// are taken from what the seed returns, not assumed.
class CustomersApi : public ApiFixture {
protected:
  // The base SetUp comes first, because the seed is then built on the fixture's dbPath(). A
  // derived fixture must call this one before it uses seed_ or order(), which needs sku_.
  void SetUp() override {
    ApiFixture::SetUp();
    // Fixed so that created_at and updated_at, which the handlers take from clock::now(), can be
    // compared as whole strings.
    clock::setFixedNow("2026-12-20 10:00:00");
    seed_ = std::make_unique<Seed>(dbPath());
    sku_ = seed_->sku("T恤", "白色 L", 100);
  }

  // An order of `customer` worth `total` cents (one line), created at `at`.
  int64_t order(int64_t customer, int64_t total, const std::string& status, const std::string& at,
                int64_t refund = 0, bool deleted = false) {
    // Quantity 1 at price `total` makes the order's total_amount equal `total`, so the sums
    // expected in the tests can be added up straight from the calls. The refund is stored beside
    // the total and not subtracted from it.
    return seed_->order({.customer_id = customer,
                         .status = status,
                         .created_at = at,
                         .refund_amount = refund,
                         .deleted = deleted,
                         .lines = {{.sku_id = sku_, .qty = 1, .price = total}}});
  }
  // Keeps the order of the rows, so comparing the result checks the sorting as well as the set of
  // customers.
  static std::vector<int64_t> ids(const Json& list) {
    std::vector<int64_t> out;
    for (const auto& row : list)
      out.push_back(row["id"]);
    return out;
  }

  std::unique_ptr<Seed> seed_;
  int64_t sku_ = 0;
};

// Runs the same bad bodies through create and update, which have separate handlers but must refuse
// with the same texts.
TEST_F(CustomersApi, CreateAndUpdateCheckTheBody) {
  const int64_t id = seed_->customer("老张");
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  };
  // The first two bodies fail while being decoded, before any field is looked at. The last two
  // decode properly and are refused by the nickname check, which runs after trimming, so a space
  // and a tab count as empty.
  const Case cases[] = {
      {"no body", "", "参数格式不正确"},
      {"number for the phone", R"({"nickname":"a","phone":138})", "参数格式不正确"},
      {"no nickname", R"({"phone":"138"})", "请填写客户昵称"},
      {"blank nickname", R"({"nickname":" \t "})", "请填写客户昵称"},
  };
  // The PUT goes through the HTTP client with its own token header, because the body must be sent
  // exactly as written, even when it is empty or has a wrong type.
  const httplib::Headers admin{{"X-Token", login("admin", "580917")}};
  for (const auto& c : cases) {
    EXPECT_FAIL(postRaw("/customers", c.body), c.text) << "create: " << c.what;
    auto res =
        client().Put("/api/customers/" + std::to_string(id), admin, c.body, "application/json");
    // Stops the test when no response arrived, since the next line dereferences it.
    ASSERT_TRUE(res);
    EXPECT_FAIL(Json::parse(res->body), c.text) << "update: " << c.what;
  }
  // The seeded row is still the sole customer and is unchanged, so no refused create inserted a
  // row and no refused update touched one.
  EXPECT_EQ(sql("SELECT id, nickname, phone FROM base_customer"),
            Json::parse(R"([{"id":)" + std::to_string(id) + R"(,"nickname":"老张","phone":""}])"));
  // The handlers call logAction after the write has succeeded, so a refused request leaves no
  // trace in the log.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '客户'"), 0);
}

TEST_F(CustomersApi, CreateUpdateAndDelete) {
  // The blanks around nickname and phone tell the two apart: createCustomer trims the nickname
  // before storing it, while the phone is stored as sent.
  const Json body = {{"nickname", "  小李 "},     {"phone", " 139 "}, {"address", "上海"},
                     {"platform_account", "dy1"}, {"tag", "老客户"},  {"remark", "爱买T恤"}};
  const int64_t id = okData(post("/customers", body))["id"];
  // An identical second customer, used below to show that phones need not be unique and to have
  // one customer that keeps an order.
  const int64_t twin = okData(post("/customers", body))["id"];
  EXPECT_EQ(sql("SELECT nickname, phone, address, platform_account, tag, remark, deleted, "
                "created_at, updated_at FROM base_customer WHERE id = " +
                std::to_string(id))[0],
            Json::parse(R"({"nickname":"小李","phone":" 139 ","address":"上海",
                            "platform_account":"dy1","tag":"老客户","remark":"爱买T恤",
                            "deleted":0,"created_at":"2026-12-20 10:00:00",
                            "updated_at":"2026-12-20 10:00:00"})"));
  EXPECT_EQ(ids(okData(get("/customers?keyword=139"))["list"]), (std::vector<int64_t>{twin, id}))
      << "a shared phone is allowed";

  // Moves the clock forward, so that the updated_at checked below can only come from the update.
  clock::setFixedNow("2026-12-21 08:00:00");
  // Sends the nickname alone. The fields left out decode to empty strings and kUpdateCustomer sets
  // all its columns, so phone and tag are emptied, not kept.
  EXPECT_EQ(okData(put("/customers/" + std::to_string(id), {{"nickname", "李四"}})),
            Json::parse(R"({"message":"客户已保存"})"));
  EXPECT_EQ(
      sql("SELECT nickname, phone, tag, updated_at FROM base_customer WHERE id = " +
          std::to_string(id))[0],
      Json::parse(R"({"nickname":"李四","phone":"","tag":"","updated_at":"2026-12-21 08:00:00"})"))
      << "every field is replaced";
  // No row has this id, yet the reply is ok: updateCustomer checks that the statement ran, not how
  // many rows it changed. The log expected at the end therefore has an entry for 999.
  okData(put("/customers/999", {{"nickname", "无此人"}}));

  // Even a closed order blocks the deletion, because kCountOrders tests the order's deleted flag
  // and not its status.
  order(twin, 100, "已关闭", "2026-12-01 10:00:00");
  EXPECT_FAIL(del("/customers/" + std::to_string(twin)), "该客户存在历史订单，无法删除");
  EXPECT_EQ(okData(del("/customers/" + std::to_string(id))),
            Json::parse(R"({"message":"客户已删除"})"));
  okData(del("/customers/999"));
  // Deleting sets a flag and keeps the row; the customer whose deletion was refused still has 0.
  EXPECT_EQ(sql("SELECT id, deleted FROM base_customer ORDER BY id"),
            Json::parse("[{\"id\":" + std::to_string(id) +
                        ",\"deleted\":1},{\"id\":" + std::to_string(twin) + ",\"deleted\":0}]"));
  EXPECT_FAIL(get("/customers/" + std::to_string(id)), "客户不存在");
  // Answered ok like the unknown id above, but the `deleted = 0` condition of the update matches
  // nothing, so the nickname stays as it was.
  okData(put("/customers/" + std::to_string(id), {{"nickname", "复活"}}));
  EXPECT_EQ(
      sql("SELECT nickname FROM base_customer WHERE id = " + std::to_string(id))[0]["nickname"],
      "李四")
      << "a deleted customer is not edited";
  EXPECT_EQ(ids(okData(get("/customers"))["list"]), std::vector<int64_t>{twin});

  // The refused deletion of `twin` is missing here, since deleteCustomer returns before it logs.
  // Deletions carry an empty content; creations and updates carry the trimmed nickname.
  EXPECT_EQ(sql("SELECT action, object_id, content FROM sys_log WHERE module = '客户' ORDER BY id"),
            Json::parse(R"([
              {"action":"新增客户","object_id":")" +
                        std::to_string(id) + R"(","content":"小李"},
              {"action":"新增客户","object_id":")" +
                        std::to_string(twin) + R"(","content":"小李"},
              {"action":"修改客户","object_id":")" +
                        std::to_string(id) + R"(","content":"李四"},
              {"action":"修改客户","object_id":"999","content":"无此人"},
              {"action":"删除客户","object_id":")" +
                        std::to_string(id) + R"(","content":""},
              {"action":"删除客户","object_id":"999","content":""},
              {"action":"修改客户","object_id":")" +
                        std::to_string(id) + R"(","content":"复活"}])"));
}

// 阿美: a refunded order of 10000 (4000 back), a shipped one of 3000, a closed one, a deleted
// one. 阿强: only a cancelled order. 阿花: no orders.
class CustomerFigures : public CustomersApi {
protected:
  // The buyers are created in the order 阿美, 阿强, 阿花, so lists sorted by descending id show them
  // reversed. The deleted order has the latest date of all: a query that forgot to leave it out
  // would show a wrong last order time as well as a wrong sum.
  void SetUp() override {
    CustomersApi::SetUp();
    mei_ = seed_->customer("阿美", "13900000001", "老客户");
    qiang_ = seed_->customer("阿强", "13900000002");
    hua_ = seed_->customer("阿花", "13700000003", "老客户");
    order(mei_, 10000, "已退款", "2026-12-01 09:00:00", 4000);
    order(mei_, 3000, "已发货", "2026-12-10 09:00:00");
    order(mei_, 500, "已关闭", "2026-12-15 09:00:00");
    order(mei_, 7000, "已发货", "2026-12-18 09:00:00", 0, true);
    order(qiang_, 800, "已关闭", "2026-12-12 09:00:00");
  }
  int64_t mei_ = 0, qiang_ = 0, hua_ = 0;
};

TEST_F(CustomerFigures, ListCountsNetAndIncludesClosedInTheLastTime) {
  Json page = okData(get("/customers"));
  EXPECT_EQ(page["total"], 3);
  ASSERT_EQ(ids(page["list"]), (std::vector<int64_t>{hua_, qiang_, mei_}));
  struct Figures {
    int64_t orders, total;
    Json last;
  };
  // In list order: 阿花 has no orders, so the LEFT JOIN finds nothing and the time stays null while
  // the sums become 0. 阿强 has a closed order, which gives a time but no count. 阿美 has 10000 - 4000
  // + 3000 = 9000 over two orders, and her last time is that of the closed order.
  const Figures expected[] = {
      {0, 0, nullptr}, {0, 0, "2026-12-12 09:00:00"}, {2, 9000, "2026-12-15 09:00:00"}};
  for (size_t i = 0; i < 3; ++i) {
    const Json& row = page["list"][i];
    EXPECT_EQ(row["order_count"], expected[i].orders) << row["nickname"];
    EXPECT_EQ(row["total_amount"], expected[i].total) << row["nickname"];
    EXPECT_EQ(row["last_order_time"], expected[i].last) << row["nickname"];
    EXPECT_TRUE(row.contains("platform_account") && row.contains("deleted")) << "every column";
  }

  struct Case {
    std::string query;
    std::vector<int64_t> ids;
    int64_t total;
  };
  // The keyword is trimmed and matches inside a field, while the tag must match whole, so "老"
  // finds nobody. On page 2 with two rows a page one customer is left, but the total still counts
  // all three.
  const Case cases[] = {
      {"keyword=%20阿美%20", {mei_}, 1},      {"keyword=139", {qiang_, mei_}, 2},
      {"tag=老客户", {hua_, mei_}, 2},        {"tag=老", {}, 0},
      {"tag=老客户&keyword=1370", {hua_}, 1}, {"page=2&pageSize=2", {mei_}, 3},
  };
  for (const auto& c : cases) {
    Json data = okData(get("/customers?" + c.query));
    EXPECT_EQ(ids(data["list"]), c.ids) << c.query;
    EXPECT_EQ(data["total"], c.total) << c.query;
  }
}

TEST_F(CustomerFigures, DetailCountsGrossBesideRefunds) {
  Json mei = okData(get("/customers/" + std::to_string(mei_)));
  EXPECT_EQ(mei["customer"]["nickname"], "阿美");
  // Gross, unlike the list: 10000 + 3000 = 13000, with the 4000 refunded shown separately. The
  // stats read counted orders alone, so the last time is that of the shipped order on the 10th and
  // not of the closed one on the 15th.
  EXPECT_EQ(mei["stats"], Json::parse(R"({"order_count":2,"total_amount":13000,
                                          "refund_amount":4000,
                                          "last_order_time":"2026-12-10 09:00:00"})"));
  ASSERT_EQ(mei["orders"].size(), 3u) << "closed included, deleted left out";
  EXPECT_EQ(mei["orders"][0]["status"], "已关闭") << "newest first";
  EXPECT_EQ(mei["orders"][2]["refund_amount"], 4000);
  EXPECT_EQ(mei["orders"][2]["items_summary"], "T恤 白色 L ×1");

  Json qiang = okData(get("/customers/" + std::to_string(qiang_)));
  // With no counted order the time is an empty string here, where the list and the lookup would
  // give null or the closed order's time.
  EXPECT_EQ(qiang["stats"], Json::parse(R"({"order_count":0,"total_amount":0,"refund_amount":0,
                                            "last_order_time":""})"));
  EXPECT_EQ(qiang["orders"].size(), 1u);
  EXPECT_FAIL(get("/customers/0"), "客户不存在");
  EXPECT_FAIL(get("/customers/abc"), "客户不存在");
}

TEST_F(CustomerFigures, DetailListsThe300NewestOrders) {
  // Inserts 301 orders in one statement, one more than the detail's limit. They share one
  // created_at, so "newest first" can only be decided by the id; the first one, BULK1, is the one
  // cut off.
  seed_->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 301) "
              "INSERT INTO live_order(order_no, customer_id, total_amount, status, created_at) "
              "SELECT 'BULK' || i, " +
              std::to_string(hua_) +
              ", 100, '已发货', "
              "'2026-11-01 09:00:00' FROM n");
  Json hua = okData(get("/customers/" + std::to_string(hua_)));
  ASSERT_EQ(hua["orders"].size(), 300u);
  EXPECT_EQ(hua["orders"][0]["order_no"], "BULK301");
  EXPECT_EQ(hua["orders"][299]["order_no"], "BULK2");
  EXPECT_EQ(hua["orders"][0]["items_summary"], nullptr) << "an order without lines";
  // The figures come from a query of their own without a limit, so they do not shrink with the
  // list.
  EXPECT_EQ(hua["stats"]["order_count"], 301) << "the figures count every order";
}

TEST_F(CustomerFigures, ReconciliationSumsCountedOrdersInTheRange) {
  const int64_t big = seed_->customer("大客户", "13500000009");
  order(big, 20000, "已完成", "2026-11-20 09:00:00");

  Json all = okData(get("/customer/reconcile"));
  // 阿强 has just a closed order and 阿花 none, so neither has sums to join and both are absent, not
  // shown with zeros.
  EXPECT_EQ(all["total"], 2) << "only customers with counted orders";
  EXPECT_EQ(all["list"], Json::parse(R"([
    {"id":)" + std::to_string(big) + R"(,"nickname":"大客户","phone":"13500000009","address":"",
     "tag":"","order_count":1,"sales_amount":20000,"refund_amount":0,"actual_amount":20000,
     "last_order_time":"2026-11-20 09:00:00"},
    {"id":)" + std::to_string(mei_) + R"(,"nickname":"阿美","phone":"13900000001","address":"",
     "tag":"老客户","order_count":2,"sales_amount":13000,"refund_amount":4000,
     "actual_amount":9000,"last_order_time":"2026-12-10 09:00:00"}])"));

  struct Case {
    std::string query;
    std::vector<int64_t> ids;
    int64_t total;
  };
  // Queries without dates are answered from the kept customer_sums, those with a date by summing
  // live_order, so both paths are covered. "阿" matches three nicknames, but one of them has
  // counted orders. Page 3 is past the end: it has no rows and still reports the total of 2.
  const Case cases[] = {
      {"start=2026-12-01&end=2026-12-05", {mei_}, 1},
      {"start=2026-12-02", {mei_}, 1},
      {"end=2026-11-30", {big}, 1},
      {"keyword=阿", {mei_}, 1},
      {"keyword=135", {big}, 1},
      {"keyword=13900000002", {}, 0},
      {"pageSize=1&page=2", {mei_}, 2},
      {"pageSize=1&page=3", {}, 2},
  };
  for (const auto& c : cases) {
    Json data = okData(get("/customer/reconcile?" + c.query));
    EXPECT_EQ(ids(data["list"]), c.ids) << c.query;
    EXPECT_EQ(data["total"], c.total) << c.query;
  }
  // The range starts a day after the refunded order, which leaves the shipped one of 3000; the
  // sums follow the range and are not the customer's all-time figures.
  Json ranged = okData(get("/customer/reconcile?start=2026-12-02"))["list"][0];
  EXPECT_EQ(ranged["order_count"], 1);
  EXPECT_EQ(ranged["sales_amount"], 3000);
  EXPECT_EQ(ranged["last_order_time"], "2026-12-10 09:00:00");
  // Set by SQL because the endpoint refuses to delete a customer with orders. The report without
  // dates filters on the `live` column of customer_sums, so this also shows that `live` follows
  // the customer's deleted flag.
  seed_->exec("UPDATE base_customer SET deleted = 1 WHERE id = " + std::to_string(big));
  EXPECT_EQ(ids(okData(get("/customer/reconcile"))["list"]), std::vector<int64_t>{mei_});
}

// The lookup names the customer order entry would bind to. Every found case is then proved by
// entering an order for the same buyer and reading the customer it was booked to.
TEST_F(CustomersApi, LookupMatchesAsOrderEntryBinds) {
  // Seeded before the other customer with the same phone, so it has the lower id and must win.
  const int64_t mei = seed_->customer("阿美", "13900000001");
  seed_->customer("阿美的小号", "13900000001");
  // Has no phone, so it can be found by nickname; the second 小白 has one and is passed over by that
  // search.
  const int64_t bai = seed_->customer("小白");
  seed_->customer("小白", "13600000000");
  // One deleted customer with a phone and one without, so that both the phone search and the
  // nickname search are shown to skip deleted rows.
  const int64_t gone = seed_->customer("小黑", "13800000009");
  const int64_t goneNick = seed_->customer("小灰");
  seed_->exec("UPDATE base_customer SET deleted = 1 WHERE id IN (" + std::to_string(gone) + ", " +
              std::to_string(goneNick) + ")");
  const int64_t session = seed_->session("晚场", "直播中");

  struct Case {
    const char* what;
    std::string query;
    int64_t id; // 0: not found
    std::string nickname, phone;
  };
  // `query` goes to the lookup, while `nickname` and `phone` repeat the same buyer, blanks
  // included, for the order body. They stay empty where nothing should be found, since no order is
  // entered then.
  const Case cases[] = {
      {"phone, lowest id of two", "phone=13900000001", mei, "", "13900000001"},
      {"phone trimmed", "phone=%2013900000001%20", mei, "", " 13900000001 "},
      {"phone before nickname", "phone=13900000001&nickname=小白", mei, "小白", "13900000001"},
      {"phone-less nickname", "nickname=小白", bai, "小白", ""},
      {"nickname trimmed", "nickname=%20小白%20", bai, " 小白 ", ""},
      {"unknown phone falls back to the nickname", "phone=13611111111&nickname=小白", bai, "小白",
       "13611111111"},
      {"nickname of a customer with a phone", "nickname=阿美", 0, "", ""},
      {"part of a nickname", "nickname=小", 0, "", ""},
      {"part of a phone", "phone=1390000000", 0, "", ""},
      {"deleted customer's phone", "phone=13800000009", 0, "", ""},
      {"deleted customer's nickname", "nickname=小灰", 0, "", ""},
      {"nothing asked", "", 0, "", ""},
      {"blanks only", "phone=%20&nickname=%20", 0, "", ""},
  };
  for (const auto& c : cases) {
    const Json found = okData(get("/customers/lookup?" + c.query));
    if (c.id == 0) {
      EXPECT_EQ(found, Json::parse(R"({"found":false})")) << c.what;
      continue;
    }
    EXPECT_EQ(found["found"], true) << c.what;
    EXPECT_EQ(found["id"], c.id) << c.what;
    // Where the lookup used the phone alone, the order gets a filler nickname that no seeded
    // customer has, so the phone must decide the match here too.
    const Json made =
        okData(post("/orders", {{"session_id", session},
                                {"buyer_nickname", c.nickname.empty() ? "买家" : c.nickname},
                                {"phone", c.phone},
                                {"items", {{{"sku_id", sku_}, {"qty", 1}, {"price", 100}}}}}));
    EXPECT_EQ(sqlInt("SELECT customer_id FROM live_order WHERE id = " +
                     std::to_string(toInt(made["id"]))),
              c.id)
        << "order entry binds where the lookup pointed: " << c.what;
  }
}

TEST_F(CustomerFigures, LookupCountsAsTheListAndNamesTheRisk) {
  // One refund out of two counted orders is half of them, but a risk needs at least two refunds,
  // so `risk` is empty.
  EXPECT_EQ(okData(get("/customers/lookup?phone=13900000001")), Json::parse(R"({
    "found":true,"id":)" + std::to_string(mei_) + R"(,"nickname":"阿美","phone":"13900000001",
    "address":"","tag":"老客户","order_count":2,"total_amount":9000,"refund_count":1,
    "refund_amount":4000,"last_order_at":"2026-12-15 09:00:00","risk":""})"))
      << "closed and deleted orders are not counted; the closed one is the last order";
  EXPECT_EQ(okData(get("/customers/lookup?phone=13900000002")), Json::parse(R"({
    "found":true,"id":)" + std::to_string(qiang_) + R"(,"nickname":"阿强","phone":"13900000002",
    "address":"","tag":"","order_count":0,"total_amount":0,"refund_count":0,"refund_amount":0,
    "last_order_at":"2026-12-12 09:00:00","risk":""})"));
  const Json hua = okData(get("/customers/lookup?phone=13700000003"));
  EXPECT_EQ(hua["order_count"], 0);
  EXPECT_EQ(hua["last_order_at"], nullptr) << "no order at all";

  // Each buyer: tag, then orders as {total, refund, status}; the risk the card must show.
  struct Bought {
    // Amounts in cents. The default status is a counted one, so a case names a status just where
    // it matters.
    int64_t total, refund;
    const char* status = "已发货";
    bool deleted = false;
  };
  struct Case {
    const char* what;
    const char* tag;
    std::vector<Bought> orders;
    const char* risk;
  };
  // `orders` orders of 100 yuan, the first `refunds` of them refunded 10 yuan.
  auto refunded = [](int refunds, int orders) {
    // `refunds` must not exceed `orders`, or the loop below would write past the end of the
    // vector.
    std::vector<Bought> out(orders, Bought{10000, 0});
    for (int i = 0; i < refunds; ++i)
      out[i].refund = 1000;
    return out;
  };
  // buyerRisk needs refunds >= 2 and refunds * 10 >= orders * 3. Three of ten gives 30 >= 30 and
  // is a risk; two of seven gives 20 >= 21 and is not; six of 144 gives 60 >= 432 and is not. The
  // case with five closed orders has two refunds in two counted orders; counting the closed ones
  // would make it two of seven and lose the risk.
  const Case cases[] = {
      {"tagged 黑名单 among other words", "老客户,黑名单", {}, "黑名单"},
      {"黑名单 wins over refunds", "黑名单", {{100, 100}, {100, 100}, {100, 100}}, "黑名单"},
      {"three refunded orders of four",
       "",
       {{10000, 1}, {10000, 1}, {10000, 1}, {10000, 0}},
       "退款较多"},
      {"two refunded orders of two", "", {{10000, 1}, {10000, 1}}, "退款较多"},
      {"two refunded orders of three", "", {{10000, 1}, {10000, 1}, {10000, 0}}, "退款较多"},
      {"one refunded order of one", "", {{5000, 5000, "已退款"}}, ""},
      {"a large share over only two orders", "", {{5000, 0}, {5000, 5000, "已退款"}}, ""},
      {"six refunded orders of 144", "", refunded(6, 144), ""},
      {"three refunded orders of ten: 30 %", "", refunded(3, 10), "退款较多"},
      {"two refunded orders of seven: under 30 %", "", refunded(2, 7), ""},
      {"a deleted refunded order is not counted",
       "",
       {{10000, 1}, {10000, 0}, {10000, 0}, {10000, 1, "已退款", true}},
       ""},
      {"closed orders are not counted",
       "",
       {{5000, 3000},
        {3000, 3000, "已退款"},
        {100, 0, "已关闭"},
        {100, 0, "已关闭"},
        {100, 0, "已关闭"},
        {100, 0, "已关闭"},
        {100, 0, "已关闭"}},
       "退款较多"},
      {"three orders of nothing, nothing refunded", "", {{0, 0}, {0, 0}, {0, 0}}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Starting from 1000 keeps the suffix at four digits, and the counter makes the phone unique,
    // so the lookup cannot land on the buyer of another case.
    const std::string phone = "1500000" + std::to_string(1000 + n++);
    const int64_t id = seed_->customer("买家" + std::to_string(n), phone, c.tag);
    for (const auto& b : c.orders)
      seed_->order({.customer_id = id,
                    .status = b.status,
                    .refund_amount = b.refund,
                    .deleted = b.deleted,
                    .lines = {{.sku_id = sku_, .qty = 1, .price = b.total}}});
    const Json found = okData(get("/customers/lookup?phone=" + phone));
    EXPECT_EQ(found["id"], id) << c.what;
    EXPECT_EQ(found["risk"], c.risk) << c.what;
  }
}

} // namespace
} // namespace cv
