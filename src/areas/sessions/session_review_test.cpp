/*
 * Checks the session review over HTTP: which orders and samples enter the figures, how the derived
 * amounts come out, and how a saved note is stored and logged. Orders, sessions and samples are
 * written straight into the database through Seed, then read back through the endpoint. The
 * amounts are small enough to add up by hand, and rows that must not count carry large values so
 * that a wrong filter changes the result.
 */
#include "base/clock.h"
#include "testing/aftersales_seed.h"
#include "testing/api_fixture.h"

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;
using testing::aftersales::Seed;

class SessionReviewApi : public ApiFixture {
protected:
  // The base fixture must be up first, because Seed needs the path of its database. Each test then
  // starts with one SKU and one session that order() and stats() use.
  void SetUp() override {
    ApiFixture::SetUp();
    clock::setFixedNow("2026-12-20 22:00:00");
    seed_ = std::make_unique<Seed>(dbPath());
    sku_ = seed_->sku("面膜", "10片", 100);
    session_ = seed_->session("周末专场");
  }
  // An order of the session of one line: `qty` pieces at `price`, cost 400 each.
  void order(const std::string& status, int64_t qty, int64_t price, int64_t refund = 0,
             int64_t session = 0, bool deleted = false) {
    // Session 0 stands for the fixture's own session; another id places the order elsewhere.
    seed_->order({.session_id = session ? session : session_,
                  .status = status,
                  .refund_amount = refund,
                  .deleted = deleted,
                  .lines = {{.sku_id = sku_, .qty = qty, .price = price, .cost_price = 400}}});
  }
  Json stats() { return okData(get("/sessions/" + std::to_string(session_) + "/review"))["stats"]; }

  std::unique_ptr<Seed> seed_;
  int64_t sku_ = 0;
  int64_t session_ = 0;
};

// Three orders count: sales 3000 + 5000 + 4000 = 12000 and costs 800 + 400 + 1600 = 2800. The
// closed order, the deleted one and the one in the other session must stay out.
TEST_F(SessionReviewApi, CountsOrdersRefundsCostsAndSamples) {
  order("待发货", 2, 1500);       // 3000, cost 800
  order("已退款", 1, 5000, 2000); // 5000, refund 2000, cost 400 though refunded
  order("已发货", 4, 1000);       // 4000, cost 1600
  order("已关闭", 9, 1000);       // counts nowhere
  order("已发货", 1, 7000, 0, 0, true);
  const int64_t other = seed_->session("别的场次");
  order("已发货", 1, 8000, 0, other);
  // The two records of this session add up to 5 + 1 = 6 lent, 3 returned and 2 lost for 1200. The
  // third belongs to the other session and would distort the totals if it leaked in.
  seed_->sample(session_, 5, 3, 2, 1200, "已损耗");
  seed_->sample(session_, 1, 0, 0, 0, "未归还");
  seed_->sample(other, 9, 0, 9, 9000);
  EXPECT_EQ(stats(), Json::parse(R"({"order_count":3,"sales_amount":12000,"refund_amount":2000,
                                     "net_sales":10000,"cost_amount":2800,"sample_loss":1200,
                                     "gross_profit":6000,"avg_amount":3333,"qty_borrow":6,
                                     "qty_return":3,"loss_qty":2})"));
}

// A session with no orders still reports its sample loss, so the profit is -900 while the average
// stays 0.
TEST_F(SessionReviewApi, EmptyAndLossMakingSessions) {
  seed_->sample(session_, 2, 0, 2, 900);
  Json review = okData(get("/sessions/" + std::to_string(session_) + "/review"));
  EXPECT_EQ(review["session"]["title"], "周末专场");
  EXPECT_EQ(review["session"]["review_time"], "");
  EXPECT_TRUE(review["session"].contains("review_note"));
  EXPECT_EQ(review["stats"], Json::parse(R"({"order_count":0,"sales_amount":0,"refund_amount":0,
                                             "net_sales":0,"cost_amount":0,"sample_loss":900,
                                             "gross_profit":-900,"avg_amount":0,"qty_borrow":2,
                                             "qty_return":0,"loss_qty":2})"));

  // Refunds beyond the sales: every derived figure goes negative, the average toward zero.
  order("已退款", 1, 100, 1000);
  // Together with the refunded order this makes 3 orders with sales of 300 against refunds of
  // 1000, so net is -700. Divided by 3 that is -233, cut toward zero. The cost is 3 × 400 = 1200,
  // and the earlier loss of 900 still applies.
  order("已发货", 1, 100);
  order("已发货", 1, 100);
  Json s = stats();
  EXPECT_EQ(s["net_sales"], -700);
  EXPECT_EQ(s["avg_amount"], -233);
  EXPECT_EQ(s["gross_profit"], -700 - 1200 - 900);
}

// A cancelled session and the preset system session, which has id 1 here, can both be reviewed.
TEST_F(SessionReviewApi, AnySessionButAMissingOne) {
  const int64_t cancelled = seed_->session("取消了", "已取消");
  okData(get("/sessions/" + std::to_string(cancelled) + "/review"));
  EXPECT_EQ(okData(get("/sessions/1/review"))["session"]["is_system"], 1);
  seed_->exec("UPDATE live_session SET deleted = 1 WHERE id = " + std::to_string(cancelled));
  // A deleted session, an unknown id and an id that is not a number get the same answer.
  for (const std::string& id : {std::to_string(cancelled), std::string("999"), std::string("x")})
    EXPECT_FAIL(get("/sessions/" + id + "/review"), "直播场次不存在") << id;
}

TEST_F(SessionReviewApi, SavingTheNoteStampsEveryTime) {
  const std::string path = "/sessions/" + std::to_string(session_) + "/review";
  const httplib::Headers admin{{"X-Token", login("admin", "580917")}};
  // An empty body, an array instead of an object and a number in place of text must each fail in
  // decoding, before anything is written.
  for (const char* body : {"", "[1]", R"({"note":5})"}) {
    auto res = client().Put("/api" + path, admin, body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_FAIL(Json::parse(res->body), "参数格式不正确") << body;
  }
  // No session may carry a review time after the refused bodies.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_session WHERE review_time <> ''"), 0);

  EXPECT_EQ(okData(put(path, {{"note", "  节奏偏慢\n下次提前预热 "}})),
            Json::parse(R"({"message":"复盘记录已保存"})"));
  Json session = okData(get(path))["session"];
  EXPECT_EQ(session["review_note"], "  节奏偏慢\n下次提前预热 ") << "kept as sent";
  EXPECT_EQ(session["review_time"], "2026-12-20 22:00:00");
  EXPECT_EQ(session["updated_at"], "2026-12-20 22:00:00");

  // The later clock makes the second stamp distinguishable from the first. The empty object saves
  // an empty note, and that save is stamped too.
  clock::setFixedNow("2026-12-21 09:00:00");
  okData(put(path, Json::object()));
  session = okData(get(path))["session"];
  EXPECT_EQ(session["review_note"], "");
  EXPECT_EQ(session["review_time"], "2026-12-21 09:00:00");

  okData(put("/sessions/999/review", {{"note", "x"}}));
  // The log holds one row per accepted save, in order; the three bodies refused at the start left
  // none.
  EXPECT_EQ(sql("SELECT module, action, object_id, content FROM sys_log WHERE module = '直播复盘'"),
            Json::parse(R"([
              {"module":"直播复盘","action":"保存复盘","object_id":")" +
                        std::to_string(session_) + R"(","content":"更新复盘笔记"},
              {"module":"直播复盘","action":"保存复盘","object_id":")" +
                        std::to_string(session_) + R"(","content":"更新复盘笔记"},
              {"module":"直播复盘","action":"保存复盘","object_id":"999","content":"更新复盘笔记"}])"));
}

} // namespace
} // namespace cv
