/*
 * Drives exchange claims through the HTTP API and checks both the answers and the database rows
 * behind them. The fixture leaves one shipped order; the tests register claims on it, move them
 * through their statuses and follow the replacement order that results, from its making and stock
 * booking to its shipping or closing. A claim's replacement is read back from the after-sales
 * list, and the stock ledger is replayed from the opening stock after goods have moved. That
 * replay starts from the seeded 10 of each SKU, so a changed seed needs a changed replay.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"
#include "testing/xlsx_reader.h"

#include <atomic>
#include <thread>
#include <vector>

namespace cv::testing {
namespace {

// A shipped order of 2 cups (10 in stock, cost 400) at 1000 cents each for 阿花, entered in a
// session of 小美's; bowls (10 in stock) to exchange into.
class AfterSalesExchangeApi : public ApiFixture {
protected:
  void SetUp() override {
    ApiFixture::SetUp();
    // Pinned before anything is seeded or ordered, and inside December 2026, the range the report
    // test asks for by explicit dates.
    clock::setFixedNow("2026-12-20 10:00:00");
    cup_ = seedSku(dbPath(), {.product = "杯子", .spec = "红色", .stock = 10, .costPrice = 400});
    // The two costs differ so that the profit test can tell which goods were charged: two bowls
    // add 600, two cups would add 800.
    bowl_ = seedSku(dbPath(), {.product = "碗", .spec = "白色", .stock = 10, .costPrice = 300});
    session_ = okData(post("/sessions", {{"title", "周末专场"},
                                         {"anchor_name", "小美"},
                                         {"platform", "抖音"},
                                         {"start_time", "2026-12-20 08:00:00"},
                                         {"end_time", "2026-12-20 09:00:00"}}))["id"];
    order_ = order(2);
    // Once shipped, the order is off the waiting list, so tests can compare waiting() with the
    // replacements alone. Its two cups leave 8 in stock and a single ledger row, the one that
    // later checks of flows(cup_) count.
    ship(order_, "SF1000001");
    orderNo_ = sql("SELECT order_no FROM live_order WHERE id = " + id(order_))[0]["order_no"];
  }

  static std::string id(int64_t n) { return std::to_string(n); }
  // One item at 1000 cents a piece, so order(2) comes to 2000, the ceiling for money going back.
  // Only the nickname follows `buyer`; phone and address are the same for everyone.
  int64_t order(int64_t qty, const std::string& buyer = "阿花") {
    return okData(
        post("/orders", {{"session_id", session_},
                         {"buyer_nickname", buyer},
                         {"phone", "13800000000"},
                         {"address", "杭州市文三路 1 号"},
                         {"items", {{{"sku_id", cup_}, {"qty", qty}, {"price", 1000}}}}}))["id"];
  }
  Json ship(int64_t orderId, const std::string& expressNo) {
    return post("/orders/" + id(orderId) + "/ship",
                {{"express_company", "顺丰速运"}, {"express_no", expressNo}});
  }
  // An exchange of one cup of order_ with `members` added; returns the claim id.
  int64_t exchange(const Json& members) {
    Json body = {{"order_id", order_},
                 {"sku_id", cup_},
                 {"type", "换货"},
                 {"qty", 1},
                 {"reason", "尺寸不合适"}};
    // A member given here replaces the default of the same name: {"qty", 2} makes it an exchange
    // of both cups. Without a mode the claim is registered as 先退后换.
    body.update(members);
    return okData(post("/aftersales", body))["id"];
  }
  // Returns the raw answer, so a test can hand it to okData or to EXPECT_FAIL.
  Json setStatus(int64_t claim, const std::string& status) {
    return put("/aftersales/" + id(claim) + "/status", {{"status", status}});
  }
  // The claim's row of the after-sales list.
  Json row(int64_t claim) {
    // Searches one page of 100 claims; a claim beyond it would come back as null. The race test
    // registers the most here, eight.
    const Json list = okData(get("/aftersales?pageSize=100"))["list"];
    for (const Json& r : list)
      if (r["id"] == claim) return r;
    return nullptr;
  }
  // Shortens the row's replacement_* members so that a test can compare them as one object. A
  // claim that has no replacement gives id 0 and empty texts.
  Json replacementOf(int64_t claim) {
    const Json r = row(claim);
    return {{"id", r["replacement_id"]},
            {"no", r["replacement_no"]},
            {"status", r["replacement_status"]},
            {"express_no", r["replacement_express_no"]}};
  }
  int64_t stockOf(int64_t sku) {
    return sqlInt("SELECT stock FROM base_sku WHERE id = " + id(sku));
  }
  // Leaves out row ids and stock levels so that expected rows can be written out literally.
  // Ordered by id, so back() is the latest booking.
  Json flows(int64_t sku) {
    return sql("SELECT change_type, direction, qty, source_no FROM stock_flow WHERE sku_id = " +
               id(sku) + " ORDER BY id");
  }
  // Each SKU's stock is its opening 10 moved by every ledger row, and each row starts where the
  // one before it ended.
  void expectStockIsLedger(const char* after) {
    for (const int64_t sku : {cup_, bowl_}) {
      // After SetUp the cups have one row, out 2: its before_qty must be 10, its after_qty 8, and
      // base_sku must hold 8 as well.
      int64_t level = 10;
      for (const Json& f : sql("SELECT direction, qty, before_qty, after_qty FROM stock_flow "
                               "WHERE sku_id = " +
                               id(sku) + " ORDER BY id")) {
        EXPECT_EQ(f["before_qty"], level) << after;
        level += (f["direction"] == "in" ? 1 : -1) * f["qty"].get<int64_t>();
        EXPECT_EQ(f["after_qty"], level) << after;
      }
      // Catches stock that was changed without a ledger row; a SKU with no rows must still stand
      // at 10.
      EXPECT_EQ(stockOf(sku), level) << "sku " << sku << " after " << after;
    }
  }
  // The ids of the orders awaiting shipment, as the packing desk lists them.
  std::vector<int64_t> waiting() {
    // Keeps the order of the API's list. The tests expect no id or one, so they do not pin that
    // order down.
    std::vector<int64_t> ids;
    const Json list = okData(get("/orders?status=%E5%BE%85%E5%8F%91%E8%B4%A7"))["list"];
    for (const Json& o : list)
      ids.push_back(o["id"]);
    return ids;
  }

  int64_t cup_ = 0, bowl_ = 0, session_ = 0, order_ = 0;
  // Stem of the replacement numbers: the order's first is this with -HH1, the next -HH2, also when
  // the first has been closed.
  std::string orderNo_;
};

// Takes a copy of the tables, sends the bad claims and compares the tables afterwards. A valid
// exchange comes first because the last case needs a replacement to claim on.
TEST_F(AfterSalesExchangeApi, RefusalsWriteNothing) {
  const int64_t shipFirst = exchange({{"mode", "先换后退"}});
  const int64_t replacement = replacementOf(shipFirst)["id"];
  const std::string o = id(order_), c = id(cup_);
  // Builds the body as text so that a case can append members of the wrong type as they stand.
  // `members` must begin with a comma, as it follows the reason.
  auto body = [&](const std::string& members) {
    return R"({"order_id":)" + o + R"(,"sku_id":)" + c +
           R"(,"type":"换货","qty":1,"reason":"尺寸不合适")" + members + "}";
  };
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  };
  // The order's total is 2000, so 2001 back is one cent too much, whether as a difference alone or
  // as 1500 refunded plus 501. The limit of 1 亿元 is 10000000000 cents, and its message must win
  // although that sum exceeds the total too. Bowls are still at 10 because the first exchange sent
  // a cup, so 11 is one too many.
  const Case cases[] = {
      {"unknown mode", body(R"(,"mode":"先换")"), "请选择换货方式"},
      {"negative quantity", body(R"(,"replacement":{"qty":-1})"), "换货数量必须大于 0"},
      {"huge quantity", body(R"(,"replacement":{"qty":1000001})"), "换货数量不能超过 1000000"},
      {"replacement not an object", body(R"(,"replacement":5)"), "参数格式不正确"},
      {"difference as text", body(R"(,"price_difference":"10")"), "参数格式不正确"},
      {"difference beyond the limit", body(R"(,"price_difference":-10000000001)"),
       "换货差价不能超过 1 亿元"},
      {"money back beyond the total", body(R"(,"price_difference":-2001)"),
       "退款金额不能大于订单实付金额"},
      {"refund and money back beyond the total",
       body(R"(,"refund_amount":1500,"price_difference":-501)"), "退款金额不能大于订单实付金额"},
      {"unknown replacement SKU", body(R"(,"replacement":{"sku_id":999})"),
       "商品 SKU 不存在或已删除"},
      {"too few in stock to ship at once",
       body(R"(,"mode":"先换后退","replacement":{"sku_id":)" + id(bowl_) + R"(,"qty":11})"),
       "库存不足：碗 白色 当前库存 10，本次需要 11"},
      {"a claim on a replacement",
       R"({"order_id":)" + id(replacement) + R"(,"type":"仅退款","qty":1,"reason":"破损"})",
       "换货补发单不能登记售后"},
  };
  const char* tables[] = {"after_sale", "after_sale_exchange", "order_replacement",
                          "live_order", "live_order_item",     "stock_flow",
                          "base_sku"};
  // Copied after the valid exchange, whose rows therefore belong to the expected state. Sorting by
  // the first column keeps the two readings comparable.
  std::vector<Json> before;
  for (const char* t : tables)
    before.push_back(sql(std::string("SELECT * FROM ") + t + " ORDER BY 1"));
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/aftersales", c.body), c.text) << c.what;
  // Whole rows are compared, so a changed column shows up as well as an added row.
  for (size_t i = 0; i < std::size(tables); ++i)
    EXPECT_EQ(sql(std::string("SELECT * FROM ") + tables[i] + " ORDER BY 1"), before[i])
        << tables[i];

  // A replacement is changed through its claim, not as an order.
  EXPECT_FAIL(put("/orders/" + id(replacement), {{"buyer_nickname", "阿花"}}),
              "换货补发单不能修改");
}

// Follows one replacement along its whole way: made on registering, packed, exported, shipped by
// import, and only then the claim completed. The steps build on each other, so their order
// matters.
TEST_F(AfterSalesExchangeApi, ShipFirstSendsTheReplacementThroughThePackingDesk) {
  const int64_t claim = exchange({{"mode", "先换后退"},
                                  {"replacement", {{"sku_id", bowl_}, {"qty", 2}}},
                                  {"price_difference", 500}});
  const Json r = replacementOf(claim);
  const int64_t rid = r["id"];
  EXPECT_EQ(
      r, Json({{"id", rid}, {"no", orderNo_ + "-HH1"}, {"status", "待发货"}, {"express_no", ""}}));
  EXPECT_EQ(row(claim)["exchange_mode"], "先换后退");
  EXPECT_EQ(row(claim)["price_difference"], 500);
  // A positive difference is paid by the buyer: 500 becomes the replacement's amount and nothing
  // is refunded. A negative one turns into a refund, as -300 does in the next test.
  EXPECT_EQ(row(claim)["refund_amount"], 0);
  EXPECT_EQ(waiting(), std::vector<int64_t>{rid});

  // The original's session, buyer and address; the price difference as its amount.
  const Json detail = okData(get("/orders/" + id(rid)));
  const Json& o = detail["order"];
  EXPECT_EQ(o["session_id"], session_);
  EXPECT_EQ(o["buyer_nickname"], "阿花");
  EXPECT_EQ(o["phone"], "13800000000");
  EXPECT_EQ(o["address"], "杭州市文三路 1 号");
  EXPECT_EQ(o["anchor_name"], "小美");
  EXPECT_EQ(o["total_amount"], 500);
  EXPECT_EQ(o["items_summary"], "碗 白色 ×2");
  // The link is checked from both ends: the replacement names its claim and original, and the
  // original lists its replacements.
  EXPECT_EQ(detail["replacement_of"], Json({{"after_sale_id", claim},
                                            {"original_order_id", order_},
                                            {"original_order_no", orderNo_}}));
  const Json original = okData(get("/orders/" + id(order_)));
  EXPECT_EQ(original["replacements"], Json::array({{{"after_sale_id", claim},
                                                    {"replacement_id", rid},
                                                    {"replacement_no", orderNo_ + "-HH1"},
                                                    {"replacement_status", "待发货"},
                                                    {"replacement_express_no", ""}}}));
  // The bowls leave stock when the replacement is made, not when it ships, and are booked under
  // the replacement's own number.
  EXPECT_EQ(flows(bowl_), Json::parse(R"([{"change_type":"换货出库","direction":"out","qty":2,
                                          "source_no":")" +
                                      orderNo_ + R"(-HH1"}])"));
  expectStockIsLedger("the replacement was made");

  // Pick list, parcels, printing and the courier sheet take it as any waiting order.
  const Json picks = okData(get("/picklist"))["lines"];
  // Stops the test on a wrong count, since the next lines index the first pick.
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0]["sku_id"], bowl_);
  EXPECT_EQ(picks[0]["qty"], 2);
  EXPECT_EQ(okData(get("/parcels"))["list"][0]["order_ids"], Json::array({rid}));
  EXPECT_EQ(okData(post("/orders/print", {{"ids", {rid}}}))["list"][0]["items"][0]["sku_id"],
            bowl_);
  const std::string file = dataRoot() + "/sheet.xlsx";
  okData(post("/export", {{"type", "ship_sheet"}, {"path", file}}));
  const XlsxBook book = readXlsx(file);
  // A heading row and one order; row 1 is the replacement's and starts with its number.
  ASSERT_EQ(book.sheets.at(0).rows.size(), 2u);
  EXPECT_EQ(rowTexts(book.sheets.at(0), 1)[0], orderNo_ + "-HH1");

  // Its own tracking number, from the courier's sheet read back in.
  const Json shipped = okData(post("/ship/import", {{"rows",
                                                     {{{"order_no", orderNo_ + "-HH1"},
                                                       {"express_company", "中通快递"},
                                                       {"express_no", "ZT2000001"}}}}}));
  EXPECT_EQ(shipped["shipped"], 1);
  EXPECT_EQ(replacementOf(claim), Json({{"id", rid},
                                        {"no", orderNo_ + "-HH1"},
                                        {"status", "已发货"},
                                        {"express_no", "ZT2000001"}}));
  EXPECT_EQ(waiting(), std::vector<int64_t>{});

  // Once it has shipped the claim can only complete.
  for (const char* status : {"已拒绝", "处理中"})
    EXPECT_FAIL(setStatus(claim, status), "换货商品已发出，该售后只能完成") << status;
  // Cancelling would put goods back in stock that have already left.
  EXPECT_FAIL(post("/orders/" + id(rid) + "/cancel", Json::object()),
              "只有待发货订单可以取消，当前状态为「已发货」");
  okData(put("/aftersales/" + id(claim) + "/status", {{"status", "已完成"}}));
  // Registered without restock: the cup sent back is not booked in.
  EXPECT_EQ(flows(cup_).size(), 1u);
  // With no money going back, the original keeps its status and a refund of 0.
  EXPECT_EQ(sql("SELECT status, refund_amount FROM live_order WHERE id = " + id(order_))[0],
            Json::parse(R"({"status":"已发货","refund_amount":0})"));
  expectStockIsLedger("completion without restock");

  // A second exchange of the order is numbered on.
  const int64_t second = exchange({{"mode", "先换后退"}});
  EXPECT_EQ(replacementOf(second)["no"], orderNo_ + "-HH2");
  // Other claims carry empty replacement members.
  const int64_t refund = okData(
      post("/aftersales",
           {{"order_id", order_}, {"type", "仅退款"}, {"qty", 1}, {"reason", "少件"}}))["id"];
  EXPECT_EQ(replacementOf(refund),
            Json({{"id", 0}, {"no", ""}, {"status", ""}, {"express_no", ""}}));
}

// Sends no mode and so covers the default, 先退后换: the replacement is made when the claim reaches
// 处理中, or on completion if that step is skipped.
TEST_F(AfterSalesExchangeApi, ReturnFirstShipsOnceTheReturnArrives) {
  // Names no replacement goods, so the same SKU and quantity go out again: two cups.
  const int64_t claim = exchange({{"price_difference", -300}, {"is_restock", true}, {"qty", 2}});
  EXPECT_EQ(row(claim)["exchange_mode"], "先退后换");
  EXPECT_EQ(row(claim)["refund_amount"], 300);
  EXPECT_EQ(replacementOf(claim)["id"], 0);
  EXPECT_EQ(flows(cup_).size(), 1u) << "registering moves no stock";

  okData(setStatus(claim, "处理中"));
  const Json r = replacementOf(claim);
  EXPECT_EQ(r["no"], orderNo_ + "-HH1");
  EXPECT_EQ(waiting(), std::vector<int64_t>{r["id"].get<int64_t>()});
  // Back and forth makes no second one.
  okData(setStatus(claim, "待处理"));
  okData(setStatus(claim, "处理中"));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM order_replacement"), 1);
  // Money going back does not make the replacement's amount negative: it is 0, and the 300 stays
  // with the claim until completion.
  EXPECT_EQ(
      sql("SELECT total_amount, goods_amount FROM live_order WHERE id = " + r["id"].dump())[0],
      Json::parse(R"({"total_amount":0,"goods_amount":0})"));
  okData(ship(r["id"], "SF2000001"));

  // The money back is refunded on the original order as any refund, the cups back in stock.
  okData(setStatus(claim, "已完成"));
  // A part of the amount is enough to change the status: 300 of 2000 turns the original to 已退款.
  EXPECT_EQ(sql("SELECT status, refund_amount FROM live_order WHERE id = " + id(order_))[0],
            Json::parse(R"({"status":"已退款","refund_amount":300})"));
  // The cups go 10, 8, 6 and back to 8. The return is booked under the original's number, the
  // goods sent out under the replacement's.
  EXPECT_EQ(flows(cup_), Json::parse(R"([
      {"change_type":"订单出库","direction":"out","qty":2,"source_no":")" +
                                     orderNo_ + R"("},
      {"change_type":"换货出库","direction":"out","qty":2,"source_no":")" +
                                     orderNo_ + R"(-HH1"},
      {"change_type":"换货退回入库","direction":"in","qty":2,"source_no":")" +
                                     orderNo_ + R"("}])"));
  expectStockIsLedger("completion with restock");

  // Completed at once from 待处理, the return counts as arrived: the replacement is made then,
  // and without a refund the order keeps its status.
  const int64_t other = order(1, "小李");
  okData(ship(other, "SF1000002"));
  // Posted directly because exchange() is tied to order_. No sku_id is given; the order has a
  // single item.
  const int64_t direct = okData(post("/aftersales", {{"order_id", other},
                                                     {"type", "换货"},
                                                     {"qty", 1},
                                                     {"is_restock", true},
                                                     {"reason", "颜色不对"}}))["id"];
  okData(setStatus(direct, "已完成"));
  // Completing a return-first claim does not wait for the shipment: the replacement is still to be
  // packed.
  EXPECT_EQ(replacementOf(direct)["status"], "待发货");
  EXPECT_EQ(sql("SELECT status FROM live_order WHERE id = " + id(other))[0]["status"], "已发货");
  expectStockIsLedger("an exchange completed at once");
}

// Closes a replacement in two ways, by rejecting its claim and by cancelling it as an order; both
// book the goods back in.
TEST_F(AfterSalesExchangeApi, RejectingOrCancellingBeforeShippingPutsTheGoodsBack) {
  const int64_t rejected =
      exchange({{"mode", "先换后退"}, {"replacement", {{"sku_id", bowl_}, {"qty", 3}}}});
  const Json r = replacementOf(rejected);
  EXPECT_EQ(stockOf(bowl_), 7);
  okData(setStatus(rejected, "已拒绝"));
  EXPECT_EQ(replacementOf(rejected)["status"], "已关闭");
  EXPECT_EQ(stockOf(bowl_), 10);
  // The return to stock carries the replacement's number, so it pairs with the row that took the
  // three bowls out.
  EXPECT_EQ(flows(bowl_).back(), Json({{"change_type", "换货取消回库"},
                                       {"direction", "in"},
                                       {"qty", 3},
                                       {"source_no", r["no"]}}));
  EXPECT_EQ(waiting(), std::vector<int64_t>{});
  expectStockIsLedger("a rejection");

  // Cancelled at the packing desk, the replacement closes and the claim stays open; moving the
  // claim on makes no other.
  const int64_t kept = exchange(Json::object());
  okData(setStatus(kept, "处理中"));
  const Json k = replacementOf(kept);
  EXPECT_EQ(k["no"], orderNo_ + "-HH2");
  EXPECT_EQ(okData(post("/orders/" + k["id"].dump() + "/cancel", Json::object())),
            Json::parse(R"({"message":"订单已取消，库存已回补"})"));
  EXPECT_EQ(replacementOf(kept)["status"], "已关闭");
  EXPECT_EQ(row(kept)["status"], "处理中");
  EXPECT_EQ(flows(cup_).back()["change_type"], "换货取消回库");
  okData(setStatus(kept, "待处理"));
  okData(setStatus(kept, "已拒绝"));
  // One for each of the two claims: closed replacements keep their rows, and the later status
  // changes added none.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM order_replacement"), 2);
  expectStockIsLedger("a cancellation");
}

// The rejection and the shipment of one replacement race from two clients: exactly one wins,
// and the loser changes nothing.
TEST_F(AfterSalesExchangeApi, ARejectionRacingTheReplacementsShipment) {
  const std::string token = login("admin", "580917");
  auto call = [&](const char* method, const std::string& path, const Json& body) {
    // Each call has a client of its own, so the two threads share no connection, only the token
    // fetched before they start.
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(60, 0);
    const httplib::Headers h{{"X-Token", token}};
    auto res = std::string(method) == "PUT"
                   ? c.Put("/api" + path, h, body.dump(), "application/json")
                   : c.Post("/api" + path, h, body.dump(), "application/json");
    // A request that got no answer gives null, whose code is not 0, so it counts as lost in its
    // round.
    return res ? Json::parse(res->body) : Json();
  };
  int rejections = 0, shipments = 0;
  const int rounds = 8; // bowls enough for each replacement to ship
  for (int round = 0; round < rounds; ++round) {
    const int64_t claim = exchange({{"mode", "先换后退"}, {"replacement", {{"sku_id", bowl_}}}});
    const int64_t rid = replacementOf(claim)["id"];
    // Holds both threads back until both exist, so that the requests set out as close together as
    // possible. The threads use this round's locals by reference and must be joined before it
    // ends.
    std::atomic<bool> go{false};
    Json rejected, shipped;
    std::thread a([&] {
      while (!go)
        std::this_thread::yield();
      rejected = call("PUT", "/aftersales/" + id(claim) + "/status", {{"status", "已拒绝"}});
    });
    std::thread b([&] {
      while (!go)
        std::this_thread::yield();
      shipped =
          call("POST", "/orders/" + id(rid) + "/ship",
               {{"express_company", "顺丰速运"}, {"express_no", "SF3" + std::to_string(round)}});
    });
    go = true;
    a.join();
    b.join();
    const bool rejectWon = rejected["code"] == 0, shipWon = shipped["code"] == 0;
    // Fails when both succeed and also when neither does.
    EXPECT_NE(rejectWon, shipWon) << "round " << round << ": " << rejected << " " << shipped;
    const Json state = replacementOf(claim);
    if (rejectWon) {
      ++rejections;
      EXPECT_EQ(shipped["msg"], "订单当前状态为「已关闭」，无法登记发货");
      EXPECT_EQ(state["status"], "已关闭");
      // A shipment that lost must not leave its record behind.
      EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM ship_record WHERE order_id = " + id(rid)), 0);
    } else {
      ++shipments;
      EXPECT_EQ(rejected["msg"], "换货商品已发出，该售后只能完成");
      EXPECT_EQ(state["status"], "已发货");
      // The losing rejection leaves the claim where registering put it.
      EXPECT_EQ(row(claim)["status"], "待处理");
    }
    expectStockIsLedger("a race");
  }
  // How the rounds divide is left open: eight wins for one side pass too.
  EXPECT_EQ(rejections + shipments, rounds);
}

// Every figure of every report, and every figure workbook, is the same before the replacement
// is made and after it shipped: it is no sale. The session's profit alone moves, by the
// replacement's goods and freight, which are the session's costs.
TEST_F(AfterSalesExchangeApi, AReplacementChangesNoReportFigure) {
  // A second order, not yet shipped, so that the reports cover a waiting order beside the shipped
  // one.
  order(3, "小李");
  // Return-first on purpose: the claim is already there for the first reading while its
  // replacement is not yet made. The difference of 800 would show up in the sales figures if the
  // replacement were counted.
  const int64_t claim =
      exchange({{"replacement", {{"sku_id", bowl_}, {"qty", 2}}}, {"price_difference", 800}});
  const std::string s = id(session_);
  const std::string customer =
      sql("SELECT customer_id FROM live_order WHERE id = " + id(order_))[0]["customer_id"].dump();
  const std::vector<std::string> reports = {
      "/stats/dashboard",
      "/stats/sales?start=2026-12-01&end=2026-12-31",
      "/stats/sales?start=2026-12-01&end=2026-12-31&granularity=month",
      "/stats/hot-products",
      "/stats/session-compare",
      "/sessions",
      "/sessions/" + s,
      "/sessions/" + s + "/review",
      "/customers",
      "/customers/" + customer,
      "/customers/lookup?phone=13800000000",
      "/customer/reconcile",
      "/commission/performance?anchor=%E5%B0%8F%E7%BE%8E",
      "/commission/rank",
      "/commission/settlements",
  };
  const Json workbooks = {{{"type", "sessions"}},
                          {{"type", "customers"}},
                          {{"type", "reconcile"}},
                          {{"type", "sales"}},
                          {{"type", "hot_products"}},
                          {{"type", "session_compare"}},
                          {{"type", "performance"}, {"anchor", "小美"}}};
  // Collects everything under its path or workbook type, so that two readings can be compared
  // entry by entry.
  auto figures = [&] {
    Json all = Json::object();
    for (const std::string& path : reports) {
      all[path] = okData(get(path));
    }
    // The to-do list shows the claim itself, whose status moves.
    all["/stats/dashboard"].erase("pending_after_list");
    // Taken by value, because the path is added to it and `workbooks` serves both readings.
    for (Json body : workbooks) {
      const std::string type = body["type"];
      const std::string file = dataRoot() + "/" + type + ".xlsx";
      body["path"] = file;
      okData(post("/export", body));
      Json rows = Json::array();
      // Compares cell texts, not file bytes. Both readings write to the same path, so the rows are
      // taken out right after the export.
      for (const XlsxSheet& sheet : readXlsx(file).sheets)
        for (size_t i = 0; i < sheet.rows.size(); ++i)
          rows.push_back(rowTexts(sheet, i));
      all[type] = std::move(rows);
    }
    return all;
  };
  const Json profitBefore = okData(get("/sessions/" + s + "/profit"));
  const Json before = figures();

  // This step makes the replacement, so both first readings must come before it.
  okData(setStatus(claim, "处理中"));
  const int64_t rid = replacementOf(claim)["id"];
  // Posted directly because ship() sends no freight cost.
  okData(
      post("/orders/" + id(rid) + "/ship",
           {{"express_company", "顺丰速运"}, {"express_no", "SF4000001"}, {"freight_cost", 700}}));
  const Json after = figures();
  for (const auto& [report, value] : before.items())
    EXPECT_EQ(after[report], value) << report;

  Json profit = okData(get("/sessions/" + s + "/profit"));
  // Two bowls at their seeded cost of 300 add 600; with 700 freight the profit falls by 1300.
  EXPECT_EQ(profit["goods_cost"], profitBefore["goods_cost"].get<int64_t>() + 2 * 300);
  EXPECT_EQ(profit["freight_cost"], profitBefore["freight_cost"].get<int64_t>() + 700);
  EXPECT_EQ(profit["profit"], profitBefore["profit"].get<int64_t>() - 600 - 700);
  // The income side stays put although the replacement carries an amount of 800.
  for (const char* key : {"sales", "refunds", "net_sales", "commission", "platform_fee"})
    EXPECT_EQ(profit[key], profitBefore[key]) << key;
}

} // namespace
} // namespace cv::testing
