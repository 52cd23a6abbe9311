/*
 * Runs the sample endpoints over HTTP against a seeded product and checks both the replies and the
 * rows left in the database. A loan is opened through lend() and closed by one or more giveBack()
 * calls, while stock(), sql() and sqlInt() read the effects directly. Stock, sample_record,
 * stock_flow and sys_log are compared, so a change to one of them without the others shows up. The
 * clock is pinned, and the tests move it by hand where a time stamp or an overdue flag matters.
 * Ids are predictable because each test works from the product that SetUp creates.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"

#include <atomic>
#include <httplib.h>
#include <thread>

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;

// SKU 1 of product "杯子": 10 units at cost 1200.
class SamplesApi : public ApiFixture {
protected:
  // The clock is pinned before the base fixture starts, so anything stamped during setup already
  // carries the fixed time. Creating the product with 10 units also writes the first stock_flow
  // row, which is why later queries skip id 1.
  void SetUp() override {
    clock::setFixedNow("2026-12-20 10:00:00");
    ApiFixture::SetUp();
    okData(
        post("/products", {{"name", "杯子"}, {"code", "P1"}, {"cost_price", 1200}, {"stock", 10}}));
  }
  // The pin is released after the base teardown, so the time stays fixed until the fixture is down
  // and does not carry over into a later test.
  void TearDown() override {
    ApiFixture::TearDown();
    clock::setFixedNow(std::nullopt);
  }
  // Keys in `extra` replace the defaults, since update() overwrites equal keys; a test can thus
  // swap the anchor or add a due time. Returns the id of the new record.
  int64_t lend(int64_t qty, Json extra = Json::object()) {
    Json body = {{"anchor_name", "小美"}, {"sku_id", 1}, {"qty_borrow", qty}};
    body.update(extra);
    return okData(post("/samples", body))["id"];
  }
  // Returns the whole reply envelope, not its data, so that the caller can expect either success
  // or a refusal.
  Json giveBack(int64_t id, int64_t qty, bool loss = false) {
    return post("/samples/" + std::to_string(id) + "/return",
                {{"qty_return", qty}, {"mark_loss", loss}});
  }
  int64_t stock() { return sqlInt("SELECT stock FROM base_sku WHERE id = 1"); }
};

// Several bodies are wrong in two ways, and the message shows which check comes first: a blank
// anchor wins over SKU 0, and a missing SKU wins over quantity 0.
TEST_F(SamplesApi, LendingChecksInOrderAndWritesNothingWhenRefused) {
  // This becomes product 2 with SKU 2; deleting the product sets up the case of a SKU whose
  // product is gone.
  okData(post("/products", {{"name", "碗"}, {"code", "B1"}}));
  okData(del("/products/2"));
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  };
  // Without a borrow_time the due time is compared with the pinned clock: 23:00 on the 19th lies
  // before 10:00 on the 20th and is refused. The shortage case asks for 11 of 10 units, one more
  // than there is.
  const Case cases[] = {
      {"no body", "", "参数格式不正确"},
      {"text for qty", R"({"anchor_name":"小美","sku_id":1,"qty_borrow":"1"})", "参数格式不正确"},
      {"blank anchor before SKU", R"({"anchor_name":" ","sku_id":0})", "请填写领用主播"},
      {"no SKU", R"({"anchor_name":"小美","qty_borrow":0})", "请选择商品 SKU"},
      {"zero qty", R"({"anchor_name":"小美","sku_id":1})", "领用数量必须大于 0"},
      {"due before lent", R"({"anchor_name":"小美","sku_id":1,"qty_borrow":1,
          "borrow_time":"2026-12-20 10:00:00","expected_return_time":"2026-12-20 09:00:00"})",
       "预计归还时间不能早于领用时间"},
      {"due before now", R"({"anchor_name":"小美","sku_id":1,"qty_borrow":1,
          "expected_return_time":"2026-12-19 23:00:00"})",
       "预计归还时间不能早于领用时间"},
      {"SKU of a deleted product", R"({"anchor_name":"小美","sku_id":2,"qty_borrow":1})",
       "商品 SKU 不存在或已删除"},
      {"shortage", R"({"anchor_name":"小美","sku_id":1,"qty_borrow":11})",
       "库存不足：杯子 默认 当前库存 10，本次需要 11"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/samples", c.body), c.text) << c.what;
  // A refusal must leave no trace: no record, no outbound flow and the opening 10 units untouched.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sample_record"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow WHERE change_type = '样品领用'"), 0);
  EXPECT_EQ(stock(), 10);
}

TEST_F(SamplesApi, LendingTakesStockAndRecordsTheCostPrice) {
  // The anchor is sent with spaces around it and must be stored trimmed. No cost price is sent;
  // the expected 1200 comes from the SKU.
  const int64_t id = lend(2, {{"anchor_name", " 小美 "}, {"session_id", 7}, {"remark", "试色"}});
  EXPECT_EQ(stock(), 8);
  EXPECT_EQ(
      sql("SELECT session_id, anchor_name, product_id, sku_id, qty_borrow, cost_price, "
          "borrow_time, "
          "expected_return_time, status, remark FROM sample_record"),
      Json::parse(R"([{"session_id":7,"anchor_name":"小美","product_id":1,"sku_id":1,"qty_borrow":2,
                "cost_price":1200,"borrow_time":"2026-12-20 10:00:00","expected_return_time":"",
                "status":"未归还","remark":"试色"}])"));
  // Row 1 is the opening stock from SetUp, so the filter leaves the loan's own flow, which takes
  // the stock from 10 to 8.
  EXPECT_EQ(
      sql("SELECT change_type, direction, qty, before_qty, after_qty, source_no, remark FROM "
          "stock_flow WHERE id > 1"),
      Json::parse(
          R"([{"change_type":"样品领用","direction":"out","qty":2,"before_qty":10,"after_qty":8,
                "source_no":"YP1","remark":"样品领用出库"}])"));
  EXPECT_EQ(
      sql("SELECT action, object_id, content FROM sys_log WHERE module = '样品'"),
      Json::parse(R"([{"action":"样品领用","object_id":"1","content":"小美 领用 杯子 ×2"}])"));
  EXPECT_EQ(id, 1);
}

// Of 5 units lent, 2 come back and the record is 部分归还; 3 more make 5 of 5 and it becomes 已归还.
TEST_F(SamplesApi, ReturnsMoveTheRecordThroughItsStates) {
  const int64_t id = lend(5);
  Json first = okData(giveBack(id, 2));
  EXPECT_EQ(first,
            Json::parse(
                R"({"message":"归还登记成功","status":"部分归还","loss_qty":0,"loss_amount":0})"));
  // The clock moves between the two returns, so the check on return_time proves that the later
  // return sets the final value.
  clock::setFixedNow("2026-12-21 09:00:00");
  EXPECT_EQ(okData(giveBack(id, 3))["status"], "已归还");
  EXPECT_EQ(sql("SELECT qty_return, return_time FROM sample_record"),
            Json::parse(R"([{"qty_return":5,"return_time":"2026-12-21 09:00:00"}])"));
  EXPECT_EQ(stock(), 10);
  // Rows 1 and 2 are the opening stock and the loan. Each return adds an inbound row of its own
  // with the quantity of that return.
  EXPECT_EQ(
      sql("SELECT change_type, direction, qty, source_no, remark FROM stock_flow WHERE id > 2"),
      Json::parse(
          R"([{"change_type":"样品归还","direction":"in","qty":2,"source_no":"YP1","remark":"样品归还回库"},
                            {"change_type":"样品归还","direction":"in","qty":3,"source_no":"YP1","remark":"样品归还回库"}])"));
  // Nothing is outstanding now, so a quantity of 1 would also be out of range; the message shows
  // that the closed status is checked first.
  EXPECT_FAIL(giveBack(id, 1), "该记录已结束，无需再次归还");
  // The log text carries the 3 units of this return, not the running total of 5.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '样品归还' AND content = '小美 "
                   "归还 3 件，损耗 0 件'"),
            1);
}

// Of 5 units lent, 2 return and 3 are written off: 3 × 1200 = 3600. Stock goes 10 - 5 + 2 = 7,
// because the loss was already taken out when the units were lent.
TEST_F(SamplesApi, TheLossMarkWritesOffWhatIsNotBack) {
  const int64_t lost = lend(5);
  EXPECT_EQ(okData(giveBack(lost, 2, true)),
            Json::parse(
                R"({"message":"归还登记成功","status":"已损耗","loss_qty":3,"loss_amount":3600})"));
  EXPECT_EQ(stock(), 7) << "only the returned units come back";
  // A second write-off on the closed record is refused, so the same loss cannot be booked twice.
  EXPECT_FAIL(giveBack(lost, 0, true), "该记录已结束，无需再次归还");

  // With all 5 units back there is no remainder, so the mark writes off 0.
  const int64_t whole = lend(5);
  EXPECT_EQ(okData(giveBack(whole, 5, true))["loss_qty"], 0);
  // Writing the rest off still works once the SKU is gone; returning units does not.
  const int64_t orphan = lend(2);
  // The product keeps a live SKU after SKU 1 is marked deleted directly in the database, so the
  // refusal below concerns the SKU and not the product. The write-off of 2 units at 1200 needs no
  // stock change and gives 2400.
  okData(post("/products/1/skus", {{"sku_code", "P1-2"}, {"spec", "蓝"}}));
  testing::writeSql(dbPath(), "UPDATE base_sku SET deleted = 1 WHERE id = 1");
  EXPECT_FAIL(giveBack(orphan, 1), "商品 SKU 不存在或已删除");
  EXPECT_EQ(okData(giveBack(orphan, 0, true))["loss_amount"], 2400);
}

// One unit of 5 is returned first, so 4 are outstanding; that is the upper bound named in the
// range messages.
TEST_F(SamplesApi, ReturnChecksInOrder) {
  const int64_t id = lend(5);
  okData(giveBack(id, 1));
  struct Case {
    const char* what;
    std::string path, body;
    const char* text;
  };
  const std::string path = "/samples/" + std::to_string(id) + "/return";
  // A quantity of 0 lies inside the range and passes that check; it is refused afterwards because
  // no loss mark comes with it.
  const Case cases[] = {
      {"no body", path, "", "参数格式不正确"},
      {"text for the mark", path, R"({"qty_return":1,"mark_loss":"yes"})", "参数格式不正确"},
      {"missing record", "/samples/99/return", R"({"qty_return":1})", "样品领用记录不存在"},
      {"negative", path, R"({"qty_return":-1})", "归还数量需在 0 到 4 之间"},
      {"above outstanding", path, R"({"qty_return":5})", "归还数量需在 0 到 4 之间"},
      {"nothing", path, R"({"qty_return":0})", "请填写归还数量，或勾选剩余数量标记损耗"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw(c.path, c.body), c.text) << c.what;
  // After the refusals the record must still show just the first return.
  EXPECT_EQ(sql("SELECT qty_return, status FROM sample_record"),
            Json::parse(R"([{"qty_return":1,"status":"部分归还"}])"));
  // Setting the loss by hand gives 5 - 1 - 4 = 0 outstanding while the status still says 部分归还.
  // That gets past the status check and reaches the separate check for an empty remainder.
  testing::writeSql(dbPath(), "UPDATE sample_record SET loss_qty = 4");
  EXPECT_FAIL(giveBack(id, 1), "该记录已无待归还数量");
}

// Returns of one record at the same moment: each reads the record inside its transaction, so
// only as many units as are outstanding can come back.
TEST_F(SamplesApi, ConcurrentReturnsCannotBothPassOnTheSameCount) {
  const int64_t id = lend(5);
  // One login serves the eight requests, so the threads compete on the return itself.
  const std::string token = login("admin", "580917");
  std::atomic<int> passed{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      // Each thread has its own client, so the requests are sent side by side instead of sharing
      // one client's connection.
      httplib::Client c("127.0.0.1", port());
      c.set_read_timeout(120, 0); // requests queue for the one connection; allow a loaded machine
      auto res = c.Post("/api/samples/" + std::to_string(id) + "/return", {{"X-Token", token}},
                        R"({"qty_return":3})", "application/json");
      // A request without a response counts as neither passed nor refused, so the totals below
      // would then fail.
      if (!res) return;
      Json env = Json::parse(res->body);
      if (env["code"] == 0)
        ++passed;
      else if (env["msg"] == "归还数量需在 0 到 2 之间")
        ++refused;
    });
  }
  for (auto& t : threads)
    t.join();
  // Whichever return gets in first takes 3 of 5 and leaves 2. The other seven then ask for 3 from
  // a range of 0 to 2 and are refused. Stock ends at 10 - 5 + 3 = 8.
  EXPECT_EQ(passed.load(), 1);
  EXPECT_EQ(refused.load(), 7);
  EXPECT_EQ(sqlInt("SELECT qty_return FROM sample_record"), 3);
  EXPECT_EQ(stock(), 8);
}

// Four loans cover the cases: record 1 is past its due time, record 2 is due later, record 3 is
// past due but closed, and record 4 has no due time. The list runs newest first, so the flags read
// from record 4 down to record 1.
TEST_F(SamplesApi, ListsFlagOverdueOpenRecords) {
  lend(1, {{"anchor_name", "阿强"},
           {"expected_return_time", "2026-12-20 12:00:00"},
           {"session_id", 3}});
  lend(1, {{"expected_return_time", "2026-12-21 12:00:00"}});
  const int64_t closed = lend(1, {{"expected_return_time", "2026-12-20 11:00:00"}});
  lend(1);
  okData(giveBack(closed, 1));
  // Moving the clock to 08:00 on the 21st puts it between the due times of records 1 and 2.
  clock::setFixedNow("2026-12-21 08:00:00");

  Json page = okData(get("/samples"));
  EXPECT_EQ(page["total"], 4);
  std::vector<int64_t> overdue;
  for (const auto& row : page["list"])
    overdue.push_back(row["overdue"]);
  EXPECT_EQ(overdue, (std::vector<int64_t>{0, 0, 0, 1})) << "no due time, closed, not yet due, due";
  EXPECT_EQ(page["list"][0]["product_name"], "杯子");
  EXPECT_EQ(page["list"][0]["sku_code"], "P1");
  EXPECT_EQ(page["list"][0]["spec"], "默认");
  EXPECT_EQ(okData(get("/samples?status=%E5%B7%B2%E5%BD%92%E8%BF%98"))["total"], 1); // 已归还
  EXPECT_EQ(okData(get("/samples?anchor=%E9%98%BF"))["total"], 1);                   // 阿
  EXPECT_EQ(okData(get("/samples?session_id=3"))["total"], 1);
  // The lower-case keyword must still find the SKU code P1, and all four records use that SKU.
  EXPECT_EQ(okData(get("/samples?keyword=p1"))["total"], 4);

  // The pending list leaves out the closed record 3. An empty due time puts record 4 ahead of the
  // dated ones.
  Json pending = okData(get("/sample/pending"));
  std::vector<int64_t> ids;
  for (const auto& row : pending)
    ids.push_back(row["id"]);
  EXPECT_EQ(ids, (std::vector<int64_t>{4, 1, 2})) << "no due time first, then by due time";
  EXPECT_EQ(pending[1]["overdue"], 1);
  EXPECT_EQ(pending[0]["overdue"], 0);
}

} // namespace
} // namespace cv
