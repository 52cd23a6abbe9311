/*
 * Exercises registering, moving and listing after-sales claims through the HTTP API, then reads
 * the tables with SQL to see what was really stored. The fixture seeds one SKU and one order
 * before each test and freezes the clock, because timestamps are compared literally. From there a
 * test registers claims, pushes them through statuses and looks at what a claim can touch: its
 * order, the SKU's stock, the stock ledger and the operation log. Cases looped over inside one
 * test share a database, so those that need a fresh order or stock figure seed their own.
 */
#include "base/clock.h"
#include "testing/aftersales_seed.h"
#include "testing/api_fixture.h"

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;
using testing::aftersales::Line;
using testing::aftersales::Order;
using testing::aftersales::Seed;

// SKU 杯子 (stock 10) and an order of two lines of it, 2 pieces each, worth 4000 cents.
class AfterSalesApi : public ApiFixture {
protected:
  void SetUp() override {
    // The base fixture goes first: the seed below works on the database that dbPath() names.
    ApiFixture::SetUp();
    clock::setFixedNow("2026-12-20 10:00:00");
    seed_ = std::make_unique<Seed>(dbPath());
    cup_ = seed_->sku("杯子", "红色", 10);
    // The same SKU sits on both lines on purpose: the handler sums the bought quantity over lines,
    // 2 + 2 = 4, so a claim for 3 passes although no single line holds 3.
    order_ = seed_->order({.lines = {{.sku_id = cup_, .qty = 2}, {.sku_id = cup_, .qty = 2}}});
  }

  // Registers a claim against order_ (or the body's own order) and returns its id.
  int64_t claim(Json body) {
    // Defaults fill in just the members the body lacks. A missing sku_id is left out, and the
    // handler then takes the SKU of the order's first line.
    if (!body.contains("order_id")) body["order_id"] = order_;
    if (!body.contains("qty")) body["qty"] = 1;
    if (!body.contains("reason")) body["reason"] = "破损";
    return okData(post("/aftersales", body))["id"];
  }
  // Returns the whole reply rather than its data, so that callers can expect either success or a
  // given failure text.
  Json setStatus(int64_t id, const std::string& status) {
    return put("/aftersales/" + std::to_string(id) + "/status", {{"status", status}});
  }
  // The refund_amount read here is the order's booked total, which completing a claim writes; a
  // claim's own amount lives in after_sale. The order must exist, as the first row is taken
  // unchecked.
  Json order(int64_t id) {
    return sql("SELECT status, refund_amount FROM live_order WHERE id = " + std::to_string(id))[0];
  }
  int64_t stockOf(int64_t sku) {
    return sqlInt("SELECT stock FROM base_sku WHERE id = " + std::to_string(sku));
  }

  std::unique_ptr<Seed> seed_;
  int64_t cup_ = 0;
  int64_t order_ = 0;
};

TEST_F(AfterSalesApi, RegistrationChecksInOrder) {
  // Exists as a SKU but is on no line of order_, so its bought quantity sums to 0.
  const int64_t other = seed_->sku("碗", "白色", 5);
  const int64_t closed = seed_->order({.status = "已关闭", .lines = {{.sku_id = cup_}}});
  // The order query filters on deleted = 0, so this one gets the same answer as an unknown id.
  const int64_t removed = seed_->order({.deleted = true, .lines = {{.sku_id = cup_}}});
  const int64_t empty = seed_->order({});
  const std::string o = std::to_string(order_);
  // Builds the body as text because cases override a default by repeating its key: with ,"qty":0
  // appended, qty appears as 1 and then 0, and the later one counts.
  auto body = [&](const std::string& members) {
    return R"({"order_id":)" + o + R"(,"type":"仅退款","qty":1,"reason":"破损")" + members + "}";
  };
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  };
  // The cases follow the order of the handler's checks, and each body passes the checks before its
  // own. The bounds are missed by one: 4001 against a total of 4000 cents, 5 pieces against 4
  // bought. Moving a check in the handler can change which text a body gets.
  const Case cases[] = {
      {"no body", "", "参数格式不正确"},
      {"text for the order", R"({"order_id":"1"})", "参数格式不正确"},
      {"fraction for the quantity", body(R"(,"qty":1.5)"), "参数格式不正确"},
      {"no order", R"({"type":"仅退款","qty":1,"reason":"x"})", "请选择关联订单"},
      {"unknown type", body(R"(,"type":"退款")"), "请选择售后类型"},
      {"no quantity", body(R"(,"qty":0)"), "退回商品数量必须大于 0"},
      {"negative refund", body(R"(,"refund_amount":-1)"), "退款金额不能为负数"},
      {"blank reason", body(R"(,"reason":"  ")"), "请填写售后原因"},
      {"unknown order", R"({"order_id":999,"type":"换货","qty":1,"reason":"x"})", "关联订单不存在"},
      {"deleted order", body(R"(,"order_id":)" + std::to_string(removed)), "关联订单不存在"},
      {"closed order", body(R"(,"order_id":)" + std::to_string(closed)), "已关闭订单不能登记售后"},
      {"refund above the total", body(R"(,"refund_amount":4001)"), "退款金额不能大于订单实付金额"},
      {"SKU not in the order", body(R"(,"sku_id":)" + std::to_string(other)),
       "售后商品必须属于该订单"},
      {"order without lines", body(R"(,"order_id":)" + std::to_string(empty)),
       "售后商品必须属于该订单"},
      {"more than bought over both lines", body(R"(,"qty":5)"), "退回数量不能大于该商品购买数量 4"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/aftersales", c.body), c.text) << c.what;
  // A failed registration leaves no trace: the claim is inserted after the last of these checks,
  // and the log is written after the commit.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM after_sale"), 0);
  EXPECT_EQ(order(order_)["status"], "待发货");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '售后'"), 0);
}

TEST_F(AfterSalesApi, RegisteringARefundMarksTheOrderRefunding) {
  const int64_t id = claim({{"type", "仅退款"},
                            {"qty", 3},
                            {"refund_amount", 1500},
                            {"reason", "  少发一件 "},
                            {"is_restock", true},
                            {"remark", "加急"}});
  // The stored row differs from the body in two ways: the reason is trimmed and the restock flag
  // becomes 1. handle_time stays empty because the insert does not set it.
  EXPECT_EQ(sql("SELECT order_id, order_no, sku_id, type, qty, refund_amount, reason, status, "
                "is_restock, handle_time, remark, created_at, updated_at FROM after_sale"),
            Json::array({{{"order_id", order_},
                          {"order_no", "CV" + std::to_string(order_)},
                          {"sku_id", cup_},
                          {"type", "仅退款"},
                          {"qty", 3},
                          {"refund_amount", 1500},
                          {"reason", "少发一件"},
                          {"status", "待处理"},
                          {"is_restock", 1},
                          {"handle_time", ""},
                          {"remark", "加急"},
                          {"created_at", "2026-12-20 10:00:00"},
                          {"updated_at", "2026-12-20 10:00:00"}}}));
  // The 1500 cents are on the claim but not yet on the order, which books refunds at completion.
  EXPECT_EQ(order(order_), Json::parse(R"({"status":"退款中","refund_amount":0})"));
  EXPECT_EQ(stockOf(cup_), 10) << "registering moves no stock";
  EXPECT_EQ(
      sql("SELECT action, object_id, content FROM sys_log WHERE module = '售后'"),
      Json::array({{{"action", "登记售后"},
                    {"object_id", std::to_string(id)},
                    {"content", "CV" + std::to_string(order_) + " 仅退款 3 件，退款 1500 分"}}}));
}

// The claim's type decides, not the amount: these claims carry no refund_amount, so 0, and the two
// refund types still mark the order. An order already refunded goes back to refunding, while an
// exchange leaves the status as it was.
TEST_F(AfterSalesApi, RegistrationSetsTheOrderStatusByType) {
  struct Case {
    const char* type;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"退货退款", "已发货", "退款中"},
      {"仅退款", "已退款", "退款中"},
      {"换货", "已发货", "已发货"},
      {"换货", "已完成", "已完成"},
  };
  for (const auto& c : cases) {
    const int64_t id = seed_->order({.status = c.before, .lines = {{.sku_id = cup_}}});
    claim({{"order_id", id}, {"type", c.type}});
    EXPECT_EQ(order(id)["status"], c.after) << c.type << " on " << c.before;
  }
}

TEST_F(AfterSalesApi, StatusChangeChecksInOrder) {
  // Exchanges without a mode fall back to 先退后换, so registering them makes no replacement. Both fit
  // on one order because the quantity limit looks at each claim alone.
  const int64_t open = claim({{"type", "换货"}});
  const int64_t done = claim({{"type", "换货"}});
  okData(setStatus(done, "已拒绝"));
  const std::string path = "/aftersales/" + std::to_string(open) + "/status";
  struct Case {
    const char* what;
    std::string path, body;
    const char* text;
  };
  // The status is matched exactly, without trimming, so a leading blank makes it unknown. The
  // comparison with the current status comes before the finished check, which is why the finished
  // claim is asked for a different status.
  const Case cases[] = {
      {"no body", path, "", "请选择正确的处理状态"},
      {"number for the status", path, R"({"status":1})", "请选择正确的处理状态"},
      {"unknown status", path, R"({"status":"完成"})", "请选择正确的处理状态"},
      {"status with blanks", path, R"({"status":" 已完成"})", "请选择正确的处理状态"},
      {"unknown claim", "/aftersales/999/status", R"({"status":"已完成"})", "售后记录不存在"},
      {"same status", path, R"({"status":"待处理"})", "售后记录已处于该状态"},
      {"finished claim", "/aftersales/" + std::to_string(done) + "/status",
       R"({"status":"处理中"})", "已结束的售后记录不能再次变更状态"},
  };
  const Json before = sql("SELECT * FROM after_sale ORDER BY id");
  // The request is sent through the client directly, with its own login token, because some bodies
  // here are empty or badly typed and must arrive as written.
  const httplib::Headers admin{{"X-Token", login("admin", "580917")}};
  for (const auto& c : cases) {
    auto res = client().Put("/api" + c.path, admin, c.body, "application/json");
    // Stops the test when no response came back, since the next line reads through it.
    ASSERT_TRUE(res) << c.what;
    EXPECT_FAIL(Json::parse(res->body), c.text) << c.what;
  }
  // Comparing whole rows also shows that handle_time and updated_at were not stamped by a refused
  // change.
  EXPECT_EQ(sql("SELECT * FROM after_sale ORDER BY id"), before);
}

TEST_F(AfterSalesApi, OpenStatusesMoveBothWaysAndStampTheTime) {
  const int64_t id = claim({{"type", "仅退款"}});
  okData(setStatus(id, "处理中"));
  // An hour passes between the two changes, so the expected 11:00 can only come from the second:
  // handle_time is restamped on each change, even one back to 待处理.
  clock::setFixedNow("2026-12-20 11:00:00");
  EXPECT_EQ(okData(setStatus(id, "待处理")), Json::parse(R"({"message":"售后状态已更新"})"));
  EXPECT_EQ(sql("SELECT status, handle_time, updated_at FROM after_sale")[0],
            Json::parse(R"({"status":"待处理","handle_time":"2026-12-20 11:00:00",
                            "updated_at":"2026-12-20 11:00:00"})"));
  EXPECT_EQ(order(order_)["status"], "退款中") << "only the claim changes";
  // Both changes were logged, so the newest entry has to be picked.
  EXPECT_EQ(
      sql("SELECT content FROM sys_log WHERE action = '处理售后' ORDER BY id DESC")[0]["content"],
      "CV" + std::to_string(order_) + " 状态变更为 待处理");
}

TEST_F(AfterSalesApi, CompletionBooksRefundStatusAndStock) {
  struct Case {
    const char* what;
    const char* type;
    bool restock;
    int64_t refund;
    const char* before; // the order's status before the claim is registered
    const char* after;
    // Pieces expected back in stock; 0 also means that no ledger row may exist.
    int64_t stockBack;
  };
  // The order's status follows the sum of its completed refunds: 1200 gives 已退款, while 0 falls
  // through to 已发货 whatever the order had before. Restocking needs both the flag and a type other
  // than 仅退款.
  const Case cases[] = {
      {"refund only never restocks", "仅退款", true, 1200, "已发货", "已退款", 0},
      {"refund 0 on a never shipped order", "仅退款", false, 0, "待发货", "已发货", 0},
      {"return with restock", "退货退款", true, 1500, "已发货", "已退款", 2},
      {"return without restock", "退货退款", false, 1500, "已发货", "已退款", 0},
  };
  for (const auto& c : cases) {
    // A SKU per case keeps the starting stock at 5 and lets the ledger query below see this case
    // alone.
    const int64_t sku = seed_->sku("杯子", c.what, 5);
    const int64_t id = seed_->order({.status = c.before, .lines = {{.sku_id = sku, .qty = 3}}});
    const int64_t claimId = claim({{"order_id", id},
                                   {"type", c.type},
                                   {"qty", 2},
                                   {"refund_amount", c.refund},
                                   {"is_restock", c.restock}});
    // Goes straight from 待处理 to 已完成; passing through 处理中 is not required.
    okData(setStatus(claimId, "已完成"));
    EXPECT_EQ(order(id), Json({{"status", c.after}, {"refund_amount", c.refund}})) << c.what;
    EXPECT_EQ(stockOf(sku), 5 + c.stockBack) << c.what;
    const Json flows = sql("SELECT change_type, direction, qty, before_qty, after_qty, source_no, "
                           "remark FROM stock_flow WHERE sku_id = " +
                           std::to_string(sku));
    // For the restocking case the ledger runs from 5 to 7. Type and remark carry the same text
    // because the handler passes it for both.
    if (c.stockBack == 0)
      EXPECT_EQ(flows, Json::array()) << c.what;
    else
      EXPECT_EQ(flows, Json::array({{{"change_type", "售后退货回库"},
                                     {"direction", "in"},
                                     {"qty", 2},
                                     {"before_qty", 5},
                                     {"after_qty", 7},
                                     {"source_no", "CV" + std::to_string(id)},
                                     {"remark", "售后退货回库"}}}))
          << c.what;
  }
}

TEST_F(AfterSalesApi, RejectionUndoesOnlyTheRefundingMark) {
  struct Case {
    const char* what;
    const char* before;
    bool shipped;
    const char* type;
    const char* after;
  };
  // The handler does not remember the earlier status: it restores 待发货 or 已发货 from whether a
  // shipment exists. The exchange never put its order into 退款中, so that order is passed over.
  const Case cases[] = {
      {"refund before shipping", "待发货", false, "仅退款", "待发货"},
      {"return after shipping", "已发货", true, "退货退款", "已发货"},
      {"exchange leaves the order", "已完成", true, "换货", "已完成"},
  };
  for (const auto& c : cases) {
    const int64_t id = seed_->order({.status = c.before, .lines = {{.sku_id = cup_}}});
    if (c.shipped) seed_->shipment(id);
    const int64_t claimId = claim({{"order_id", id}, {"type", c.type}, {"refund_amount", 500}});
    // For the exchange this step counts as the return's arrival and makes the replacement, which
    // the rejection then closes. The stock check after the loop therefore also shows that whatever
    // the replacement took has come back.
    okData(setStatus(claimId, "处理中"));
    okData(setStatus(claimId, "已拒绝"));
    EXPECT_EQ(order(id), Json({{"status", c.after}, {"refund_amount", 0}})) << c.what;
  }
  EXPECT_EQ(stockOf(cup_), 10);
}

TEST_F(AfterSalesApi, SeveralClaimsOnOneOrderActIndependently) {
  seed_->shipment(order_);
  // Each amount is checked alone against the total of 4000, so 3000 and 2000 are both accepted.
  const int64_t first = claim({{"type", "仅退款"}, {"refund_amount", 3000}});
  const int64_t second = claim({{"type", "退货退款"}, {"refund_amount", 2000}});
  // Completion recomputes the order's status from completed refunds, so the order leaves 退款中
  // although the second claim is still open.
  okData(setStatus(first, "已完成"));
  EXPECT_EQ(order(order_), Json::parse(R"({"status":"已退款","refund_amount":3000})"));
  okData(setStatus(second, "已完成"));
  EXPECT_EQ(order(order_), Json::parse(R"({"status":"已退款","refund_amount":5000})"))
      << "the completed refunds add up, even beyond the order's total of 4000";

  const int64_t third = claim({{"type", "仅退款"}, {"refund_amount", 100}});
  EXPECT_EQ(order(order_)["status"], "退款中");
  // Rejecting updates the status but not the refund, so the 5000 already booked stays.
  okData(setStatus(third, "已拒绝"));
  EXPECT_EQ(order(order_), Json::parse(R"({"status":"已发货","refund_amount":5000})"))
      << "a rejection looks at the shipment, not at the other claims";
}

TEST_F(AfterSalesApi, FailedRestockChangesNothing) {
  const int64_t id = claim({{"type", "退货退款"}, {"refund_amount", 800}, {"is_restock", true}});
  // Flagged as deleted after registration, so the claim exists and the failure comes from
  // restocking.
  seed_->exec("UPDATE base_sku SET deleted = 1 WHERE id = " + std::to_string(cup_));
  EXPECT_FAIL(setStatus(id, "已完成"), "商品 SKU 不存在或已删除");
  // The handler marks the claim before it restocks; the empty handle_time shows that this mark was
  // rolled back with the rest of the transaction.
  EXPECT_EQ(sql("SELECT status, handle_time FROM after_sale")[0],
            Json::parse(R"({"status":"待处理","handle_time":""})"));
  EXPECT_EQ(order(order_), Json::parse(R"({"status":"退款中","refund_amount":0})"));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '处理售后'"), 0);
}

TEST_F(AfterSalesApi, ListJoinsOrderAndSkuAndFilters) {
  const int64_t vase = seed_->sku("花瓶", "蓝色", 3);
  const int64_t other = seed_->order({.buyer = "李雷", .lines = {{.sku_id = vase, .qty = 2}}});
  // Dated earlier and also registered first, so order by id and order by date agree.
  clock::setFixedNow("2026-12-18 10:00:00");
  const int64_t old = claim({{"type", "换货"}, {"reason", "颜色不对"}});
  clock::setFixedNow("2026-12-20 10:00:00");
  const int64_t recent = claim({{"order_id", other}, {"type", "仅退款"}, {"reason", "不想要了"}});
  // Removes the row itself instead of flagging it, so the list's outer join finds nothing. The
  // product is reached through the SKU, so its name goes empty too.
  seed_->exec("DELETE FROM base_sku WHERE id = " + std::to_string(vase));

  // A page of one row still reports a total of 2, since the count runs without the page limit.
  Json page = okData(get("/aftersales?pageSize=1"));
  EXPECT_EQ(page["total"], 2);
  EXPECT_EQ(page["pageSize"], 1);
  ASSERT_EQ(page["list"].size(), 1u);
  const Json& row = page["list"][0];
  EXPECT_EQ(row["id"], recent) << "newest first";
  EXPECT_EQ(row["buyer_nickname"], "李雷");
  EXPECT_EQ(row["phone"], "13800000000");
  EXPECT_EQ(row["total_amount"], 2000);
  EXPECT_EQ(row["order_status"], "退款中");
  EXPECT_EQ(row["sku_code"], "") << "the SKU row is gone";
  EXPECT_EQ(row["product_name"], "");

  Json first = okData(get("/aftersales?type=换货"))["list"];
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["sku_code"], "SKU-" + std::to_string(cup_));
  EXPECT_EQ(first[0]["spec"], "红色");
  EXPECT_EQ(first[0]["product_name"], "杯子");

  struct Case {
    std::string query;
    std::vector<int64_t> ids;
  };
  // The list trims the keyword, so the blanks around 颜色 do not matter. The end date covers its
  // whole day: a claim made at 10:00 on the 18th is found with end=2026-12-18. Filters combine
  // with AND, so the last case finds nothing although each half matches a claim.
  const Case cases[] = {
      {"status=待处理", {recent, old}}, {"status=已完成", {}},
      {"keyword=李雷", {recent}},       {"keyword=%20颜色%20", {old}},
      {"keyword=CV", {recent, old}},    {"start=2026-12-19&end=2026-12-20", {recent}},
      {"end=2026-12-18", {old}},        {"type=仅退款&keyword=颜色", {}},
  };
  for (const auto& c : cases) {
    Json data = okData(get("/aftersales?" + c.query));
    std::vector<int64_t> ids;
    for (const auto& r : data["list"])
      ids.push_back(r["id"]);
    // Compares the ids as a sequence, so the newest-first order is checked as well as the matches.
    EXPECT_EQ(ids, c.ids) << c.query;
    EXPECT_EQ(data["total"], c.ids.size()) << c.query;
  }
}

} // namespace
} // namespace cv
