/*
 * Drives the shipping endpoints over the API and checks both their answers and the rows they leave
 * in the database. A test places orders through the API, so they start as waiting and take stock,
 * then forces special states straight into the order table. It next sends rows, a merged parcel, a
 * list query or an export, and reads shipment records, order status and the log back by SQL. The
 * clock is pinned and moved by hand, so the order of clock changes and calls decides the times
 * that sorting, filters and expected records rest on.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"
#include "testing/xlsx_reader.h"

#include <string>
#include <vector>

namespace cv::testing {
namespace {

// The defaults matter: orders placed without a buyer share phone and address, so they belong to
// one parcel. A test that needs separate parcels has to pass a different buyer or address.
struct Buyer {
  std::string nickname = "阿花", phone = "13800000000", address = "杭州市西湖区文三路 1 号";
};

// Holds the one SKU that orders use by default, plus helpers that place orders through the API and
// look at the result by SQL, past the endpoints under test.
class ShippingPackingApi : public ApiFixture {
protected:
  void SetUp() override {
    ApiFixture::SetUp();
    // Set before a test places its first order, because expected values such as an oldest_at of
    // 10:00:00 come from this time.
    clock::setFixedNow("2026-12-20 10:00:00");
    // The starting stock of 100 is what the pick list test counts down from: four pieces ordered
    // leave 96.
    sku_ = seedSku(dbPath(), {.product = "卫衣", .spec = "黑色 L", .code = "WY-L", .stock = 100});
  }

  // Goes through the API rather than seeding a row, so the order starts as 待发货 and its stock is
  // taken. Each piece costs 1000, so orders of 2 and 3 pieces add up to 5000.
  int64_t order(const Buyer& b = Buyer(), int64_t qty = 1) {
    Json body = {{"session_id", sqlInt("SELECT id FROM live_session WHERE is_system = 1")},
                 {"buyer_nickname", b.nickname},
                 {"phone", b.phone},
                 {"address", b.address},
                 {"items", {{{"sku_id", sku_}, {"qty", qty}, {"price", 1000}}}}};
    return okData(post("/orders", body))["id"];
  }
  std::string orderNo(int64_t id) {
    return sql("SELECT order_no FROM live_order WHERE id = " + std::to_string(id))[0]["order_no"];
  }
  // Writes past the API, so an order set to 已发货 here has the status but no shipment record and no
  // log entry. The value is placed between single quotes, so it must not contain one itself.
  void setColumn(int64_t id, const std::string& column, const std::string& value) {
    writeSql(dbPath(), "UPDATE live_order SET " + column + " = '" + value +
                           "' WHERE id = " + std::to_string(id));
  }
  std::string statusOf(int64_t id) {
    return sql("SELECT status FROM live_order WHERE id = " + std::to_string(id))[0]["status"];
  }
  int64_t records() { return sqlInt("SELECT COUNT(1) FROM ship_record"); }
  // Counts only entries of the shipping module, so log entries from other modules don't disturb
  // the comparisons.
  int64_t shipLogs() { return sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '发货'"); }

  // The verdicts of an answer as "line:ok" or "line:reason".
  static std::vector<std::string> verdicts(const Json& answer) {
    std::vector<std::string> out;
    for (const auto& row : answer["rows"])
      out.push_back(std::to_string(row["line"].get<int64_t>()) + ":" +
                    (row["ok"].get<bool>() ? std::string("ok") : row["reason"].get<std::string>()));
    return out;
  }

  int64_t sku_ = 0;
};

// Faults of the request as a whole give one failure text instead of verdicts per row, and must
// leave records, status and log untouched.
TEST_F(ShippingPackingApi, EachRefusesWholeRequestsAndWritesNothing) {
  const int64_t id = order();
  // One row above the limit of 2000. All rows name the same order, yet the expected answer is the
  // limit text, not a verdict about repeated orders.
  Json tooMany = Json::array();
  for (int i = 0; i < 2001; ++i)
    tooMany.push_back(
        {{"id", id}, {"express_company", "顺丰速运"}, {"express_no", "SF" + std::to_string(i)}});
  struct Case {
    const char* what;
    std::string body;
    std::string text;
  } cases[] = {
      {"no JSON", "{", "参数格式不正确"},
      {"rows not a list", R"({"rows": {}})", "参数格式不正确"},
      {"id as text", R"({"rows": [{"id": "1"}]})", "参数格式不正确"},
      {"no rows", R"({"rows": []})", "请选择要发货的订单"},
      {"no member", R"({})", "请选择要发货的订单"},
      {"2001 rows", Json({{"rows", tooMany}}).dump(), "一次最多发货 2000 单"},
  };
  // Sent raw because some bodies, such as a lone brace, are not valid JSON. The case's label is
  // printed when its check fails.
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/ship/each", c.body), c.text) << c.what;
  EXPECT_EQ(records(), 0);
  EXPECT_EQ(statusOf(id), "待发货");
  EXPECT_EQ(shipLogs(), 0);
}

// Sends one list that mixes good and bad rows three times: as a dry run, for real, and for real
// again. The dry run must predict the real verdicts exactly.
TEST_F(ShippingPackingApi, EachChecksEveryRowInOrderAndADryRunWritesNothing) {
  const int64_t a = order(), b = order(), c = order(), closed = order(), refunding = order(),
                shipped = order(), deleted = order(), shippedToo = order();
  setColumn(shippedToo, "status", "已发货");
  setColumn(closed, "status", "已关闭");
  setColumn(refunding, "status", "退款中");
  okData(post("/orders/" + std::to_string(shipped) + "/ship",
              {{"express_company", "顺丰速运"}, {"express_no", "SF-OLD"}}));
  setColumn(deleted, "deleted", "1");
  // Taken after the shipment above, which already wrote a record, so the later checks measure only
  // what the row list adds.
  const int64_t recordsBefore = records(), logsBefore = shipLogs();
  auto row = [](int64_t id, const char* company, const char* no) {
    return Json{{"id", id}, {"express_company", company}, {"express_no", no}};
  };
  const Json rows = {
      row(a, " 顺丰速运 ", " SF0001 "),      // 1 ok, trimmed
      row(999, "顺丰速运", "SF0002"),        // 2 unknown
      row(deleted, "顺丰速运", "SF0003"),    // 3 deleted
      row(closed, "顺丰速运", "SF0004"),     // 4 closed
      row(refunding, "顺丰速运", "SF0005"),  // 5 refunding
      row(b, " ", "SF0006"),                 // 6 no courier
      row(b, "中通快递", " \t"),             // 7 no number
      row(b, "中通快递", "SF0001"),          // 8 the number of line 1
      row(a, "中通快递", "ZT0009"),          // 9 the order of line 1
      row(shipped, "顺丰速运", "SF-OLD"),    // 10 already registered on this order
      row(shippedToo, "顺丰速运", "SF-NEW"), // 11 ok when appending: a further record
      row(c, "中通快递", "ZT0012"),          // 12 ok
  };
  const std::vector<std::string> expected = {
      "1:ok",
      "2:订单不存在",
      "3:订单不存在",
      "4:订单当前状态为「已关闭」，不可发货",
      "5:订单当前状态为「退款中」，不可发货",
      "6:快递公司不能为空",
      "7:快递单号不能为空",
      "8:与第 1 行快递单号重复",
      "9:订单重复",
      "10:该快递单号已登记",
      "11:ok",
      "12:ok",
  };

  const Json dry =
      okData(post("/ship/each", {{"rows", rows}, {"dry_run", true}, {"append", true}}));
  EXPECT_EQ(verdicts(dry), expected);
  EXPECT_EQ(dry["ok_count"], 3);
  EXPECT_EQ(dry["bad_count"], 9);
  EXPECT_EQ(dry["shipped"], 0);
  EXPECT_EQ(dry["rows"][0]["order_no"], orderNo(a));
  // An unknown order still gets its id echoed, with an empty order number, so the caller can match
  // the verdict to its row.
  EXPECT_EQ(dry["rows"][1]["id"], 999);
  EXPECT_EQ(dry["rows"][1]["order_no"], "");
  EXPECT_EQ(records(), recordsBefore);
  EXPECT_EQ(statusOf(a), "待发货");
  EXPECT_EQ(shipLogs(), logsBefore);

  // Moved an hour on so that the records prove they carry the time of the real run, not that of
  // the orders or the dry run.
  clock::setFixedNow("2026-12-20 11:00:00");
  // Leaving dry_run out means shipping for real.
  const Json done = okData(post("/ship/each", {{"rows", rows}, {"append", true}}));
  EXPECT_EQ(verdicts(done), expected);
  EXPECT_EQ(done["shipped"], 3);
  EXPECT_EQ(statusOf(a), "已发货");
  EXPECT_EQ(statusOf(c), "已发货");
  EXPECT_EQ(statusOf(shippedToo), "已发货");
  EXPECT_EQ(statusOf(b), "待发货");
  EXPECT_EQ(statusOf(closed), "已关闭");
  // Filters ids by a row count, which works because this test's record ids run from 1 without
  // gaps: with one record before, the new ones are those above 1. The records must follow the
  // order of the rows: a, shippedToo, c.
  EXPECT_EQ(
      sql("SELECT order_id, express_company, express_no, ship_time, created_at FROM "
          "ship_record WHERE id > " +
          std::to_string(recordsBefore) + " ORDER BY id"),
      Json::parse(
          R"([{"order_id":)" + std::to_string(a) +
          R"(,"express_company":"顺丰速运","express_no":"SF0001","ship_time":"2026-12-20 11:00:00","created_at":"2026-12-20 11:00:00"},
                {"order_id":)" +
          std::to_string(shippedToo) +
          R"(,"express_company":"顺丰速运","express_no":"SF-NEW","ship_time":"2026-12-20 11:00:00","created_at":"2026-12-20 11:00:00"},
                {"order_id":)" +
          std::to_string(c) +
          R"(,"express_company":"中通快递","express_no":"ZT0012","ship_time":"2026-12-20 11:00:00","created_at":"2026-12-20 11:00:00"}])"));
  // Looks at the newest entry only. The object id is empty because the entry stands for the whole
  // batch of three orders.
  EXPECT_EQ(sql("SELECT action, object_id, content FROM sys_log WHERE module = '发货' ORDER BY id "
                "DESC LIMIT 1")[0],
            Json({{"action", "逐单发货"}, {"object_id", ""}, {"content", "逐单发货 3 单"}}));

  // The same rows again ship nothing twice.
  const Json again = okData(post("/ship/each", {{"rows", rows}, {"append", true}}));
  EXPECT_EQ(again["shipped"], 0);
  EXPECT_EQ(again["rows"][0]["reason"], "该快递单号已登记");
  EXPECT_EQ(records(), recordsBefore + 3);
}

// The import finds orders by order number instead of id, ships the good rows and reports the
// others, without undoing the good ones because of the bad.
TEST_F(ShippingPackingApi, ImportShipsTheGoodRowsOfAMixedSheet) {
  const int64_t a = order(), b = order(), e = order(), shipped = order(), closed = order();
  setColumn(shipped, "status", "已发货");
  setColumn(closed, "status", "已关闭");
  // Both stock baselines are read after the orders are placed, because placing an order already
  // takes stock.
  const int64_t stockFlows = sqlInt("SELECT COUNT(1) FROM stock_flow");
  const int64_t stock = sqlInt("SELECT stock FROM base_sku WHERE id = " + std::to_string(sku_));
  auto row = [](const std::string& no, const char* company, const char* expressNo) {
    return Json{{"order_no", no}, {"express_company", company}, {"express_no", expressNo}};
  };
  const Json rows = {
      row(" " + orderNo(a) + " ", "圆通速递", "YT0001"), // 1 ok
      row("", "圆通速递", "YT0002"),                     // 2
      row("CV000", "圆通速递", "YT0003"),                // 3
      row(orderNo(a), "圆通速递", "YT0004"),             // 4
      row(orderNo(closed), "圆通速递", "YT0005"),        // 5
      row(orderNo(e), "", "YT0006"),                     // 6
      row(orderNo(shipped), "圆通速递", "YT0001"),       // 7
      row(orderNo(shipped), "圆通速递", "YT0008"),       // 8: the order number of line 7
      row(orderNo(b), "圆通速递", "YT0009"),             // 9 ok
  };
  // Line 7 ships nothing, yet its order number counts as used.
  const std::vector<std::string> expected = {
      "1:ok",
      "2:订单号不能为空",
      "3:订单不存在",
      "4:与第 1 行订单号重复",
      "5:订单当前状态为「已关闭」，不可发货",
      "6:快递公司不能为空",
      "7:与第 1 行快递单号重复",
      "8:与第 7 行订单号重复",
      "9:ok",
  };
  const Json done =
      okData(post("/ship/import", {{"rows", rows}, {"dry_run", false}, {"append", true}}));
  EXPECT_EQ(verdicts(done), expected);
  EXPECT_EQ(done["ok_count"], 2);
  EXPECT_EQ(done["bad_count"], 7);
  EXPECT_EQ(done["shipped"], 2);
  // The order number was sent with spaces around it; finding the id and returning the bare number
  // shows that it was trimmed first.
  EXPECT_EQ(done["rows"][0]["id"], a);
  EXPECT_EQ(done["rows"][0]["order_no"], orderNo(a));
  EXPECT_EQ(done["rows"][2]["order_no"], "CV000");
  // An order number that matches nothing comes back as typed, with id 0.
  EXPECT_EQ(done["rows"][2]["id"], 0);
  EXPECT_EQ(statusOf(a), "已发货");
  EXPECT_EQ(statusOf(b), "已发货");
  EXPECT_EQ(statusOf(shipped), "已发货");
  EXPECT_EQ(statusOf(closed), "已关闭");
  // Compares the whole table: the orders set to shipped or closed by SQL have no records, so just
  // the two good rows appear.
  EXPECT_EQ(sql("SELECT order_id, express_no FROM ship_record ORDER BY id"),
            Json::parse("[{\"order_id\":" + std::to_string(a) + ",\"express_no\":\"YT0001\"}," +
                        "{\"order_id\":" + std::to_string(b) + ",\"express_no\":\"YT0009\"}]"));
  // Shipping never touches the ledger.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow"), stockFlows);
  EXPECT_EQ(sqlInt("SELECT stock FROM base_sku WHERE id = " + std::to_string(sku_)), stock);
  // One entry for the whole sheet. The action names the import, while the content has the same
  // wording as row-by-row shipping.
  EXPECT_EQ(sql("SELECT action, content FROM sys_log WHERE module = '发货'"),
            Json::parse(R"([{"action":"导入运单号","content":"逐单发货 2 单"}])"));

  // Importing the same sheet again ships nothing twice.
  const Json again = okData(post("/ship/import", {{"rows", rows}, {"append", true}}));
  EXPECT_EQ(again["shipped"], 0);
  EXPECT_EQ(again["rows"][0]["reason"], "该快递单号已登记");
  EXPECT_EQ(again["rows"][8]["reason"], "该快递单号已登记");
  EXPECT_EQ(records(), 2);
  // Still one entry: a run that ships nothing logs nothing.
  EXPECT_EQ(shipLogs(), 1);

  Json tooMany = Json::array();
  // One row above this endpoint's limit of 5000, which is higher than the 2000 of the row-by-row
  // endpoint.
  for (int i = 0; i < 5001; ++i)
    tooMany.push_back(row(orderNo(a), "圆通速递", "YT0000"));
  EXPECT_FAIL(post("/ship/import", {{"rows", tooMany}}), "一次最多导入 5000 行");
  EXPECT_FAIL(post("/ship/import", {{"rows", Json::array()}}), "请选择要发货的订单");
  // A number where text belongs refuses the whole request instead of giving a verdict for that
  // row.
  EXPECT_FAIL(postRaw("/ship/import", R"({"rows":[{"order_no":5}]})"), "参数格式不正确");
  EXPECT_EQ(records(), 2);
}

// The same number rules must hold on all three ways in used here: row by row, import and merged
// parcel.
TEST_F(ShippingPackingApi, TrackingNumbersAreSixToFortyLettersDigitsOrDashes) {
  const int64_t id = order();
  const std::string bad = "快递单号格式不正确";
  const std::string scientific = "快递单号格式不正确（疑似被 Excel 转成科学计数法）";
  // An empty reason means accepted. Spaces and a trailing newline are trimmed before the check, so
  // "SF12345\n" counts as 7 characters and passes, while "SF123" with 5 is one too short.
  // Full-width letters don't count as letters. "8E+12" is also too short and holds a plus sign,
  // yet must get the more telling text about scientific notation.
  struct Case {
    std::string number, reason;
  } cases[] = {
      {" SF123456 ", ""},      {"JT-2026-01", ""},         {std::string(40, '7'), ""},
      {"SF123", bad},          {"SF 123456", bad},         {"SF1234/56", bad},
      {"ＳＦ123456", bad},     {"顺丰12345678", bad},      {"SF12345\n", ""},
      {"7.8E+12", scientific}, {" 7.80E+12 ", scientific}, {"1.23457e+15", scientific},
      {"8E+12", scientific},
  };
  for (const auto& c : cases) {
    const Json row = {{"id", id}, {"express_company", "顺丰速运"}, {"express_no", c.number}};
    // A dry run, so the accepted numbers don't ship the order and the next case starts from the
    // same state.
    const Json answer = okData(post("/ship/each", {{"rows", {row}}, {"dry_run", true}}));
    EXPECT_EQ(answer["rows"][0]["reason"], c.reason) << c.number;
  }
  // A longer text is refused whole by the decoder, before any row is checked.
  const Json tooLong = {
      {"id", id}, {"express_company", "顺丰速运"}, {"express_no", std::string(41, '7')}};
  EXPECT_FAIL(post("/ship/each", {{"rows", {tooLong}}}), "快递单号不能超过 40 个字符");
  const Json sheetRow = {
      {"order_no", orderNo(id)}, {"express_company", "顺丰速运"}, {"express_no", "7.8E+12"}};
  EXPECT_EQ(okData(post("/ship/import", {{"rows", {sheetRow}}}))["rows"][0]["reason"], scientific);
  const int64_t other = order();
  // Both orders share the default buyer and address, so the number is the only thing that can
  // refuse the parcel. Here the fault fails the whole request, and it is found before any order is
  // read.
  auto parcel = [&](const char* number) {
    return post("/parcels/ship",
                {{"ids", {id, other}}, {"express_company", "顺丰速运"}, {"express_no", number}});
  };
  EXPECT_FAIL(parcel("SF12"), bad);
  EXPECT_FAIL(parcel("7.8E+12"), scientific);
  EXPECT_EQ(records(), 0);
  EXPECT_EQ(statusOf(id), "待发货");
}

TEST_F(ShippingPackingApi, AShippedOrderGainsANumberOnlyWhenAppending) {
  const int64_t id = order();
  okData(post("/orders/" + std::to_string(id) + "/ship",
              {{"express_company", "顺丰速运"}, {"express_no", "SF000001"}}));
  // The row and the sheet below carry the same new number in the two request shapes. Neither may
  // register it without append, so the later import can still use it.
  const Json each = {{"id", id}, {"express_company", "顺丰速运"}, {"express_no", "SF000002"}};
  const Json sheet = {
      {"order_no", orderNo(id)}, {"express_company", "顺丰速运"}, {"express_no", "SF000002"}};
  // Append is left out here and sent as false to the import; both must mean the same refusal.
  EXPECT_EQ(verdicts(okData(post("/ship/each", {{"rows", {each}}}))),
            std::vector<std::string>{"1:订单已发货"});
  EXPECT_EQ(verdicts(okData(post("/ship/import", {{"rows", {sheet}}, {"append", false}}))),
            std::vector<std::string>{"1:订单已发货"});
  EXPECT_EQ(records(), 1);

  EXPECT_EQ(okData(post("/ship/import", {{"rows", {sheet}}, {"append", true}}))["shipped"], 1);
  // A third parcel with another courier, sent through the other endpoint, shows that one order can
  // hold records of different couriers.
  const Json third = {{"id", id}, {"express_company", "中通快递"}, {"express_no", "ZT000003"}};
  EXPECT_EQ(okData(post("/ship/each", {{"rows", {third}}, {"append", true}}))["shipped"], 1);
  EXPECT_EQ(sql("SELECT express_no FROM ship_record ORDER BY id"),
            Json::parse(R"([{"express_no":"SF000001"},{"express_no":"SF000002"},)"
                        R"({"express_no":"ZT000003"}])"));
  EXPECT_EQ(statusOf(id), "已发货");
}

TEST_F(ShippingPackingApi, ImportVerdictsNameTheSheetsRows) {
  const int64_t a = order(), b = order();
  // The caller supplies the line number here. The gap between 14 and 16 stands for a row missing
  // from the request, so numbering by position would give 1, 2 and 3 and point the user to the
  // wrong rows.
  auto row = [&](int64_t line, int64_t id, const char* number) {
    return Json{{"line", line},
                {"order_no", orderNo(id)},
                {"express_company", "圆通速递"},
                {"express_no", number}};
  };
  const Json answer = okData(
      post("/ship/import",
           {{"rows", {row(14, a, "YT000001"), row(16, b, "YT000001"), row(17, a, "YT000002")}},
            {"dry_run", true}}));
  // The given numbers must appear both as the verdict's own line and inside the text that points
  // back to the earlier row.
  EXPECT_EQ(verdicts(answer), (std::vector<std::string>{"14:ok", "16:与第 14 行快递单号重复",
                                                        "17:与第 14 行订单号重复"}));
}

TEST_F(ShippingPackingApi, ParcelsGroupOneBuyersWaitingOrders) {
  // The second buyer shares nickname and phone with the first but not the address, so it has to
  // form its own parcel. The third has no phone, yet its orders must still find each other.
  const Buyer hua{}, huaElsewhere{"阿花", "13800000000", "宁波市 2 号"},
      noPhone{"小B", "", "上海市 3 号"}, single{"老C", "13900000000", "北京市 4 号"};
  const int64_t h1 = order(hua, 2);
  clock::setFixedNow("2026-12-20 10:05:00");
  const int64_t s1 = order(single);
  clock::setFixedNow("2026-12-20 10:10:00");
  const int64_t b1 = order(noPhone);
  // Joins h1 despite a different nickname, because phone and address agree once the spaces are
  // trimmed.
  const int64_t h2 = order({" 阿花儿 ", " 13800000000 ", " 杭州市西湖区文三路 1 号 "}, 3);
  const int64_t elsewhere = order(huaElsewhere);
  const int64_t b2 = order(noPhone);
  // Same buyer and address as h1, but no longer waiting, so it must not raise that parcel to three
  // orders.
  const int64_t gone = order(hua);
  setColumn(gone, "status", "已发货");

  const Json page = okData(get("/parcels"));
  EXPECT_EQ(page["total"], 4);
  const Json& list = page["list"];
  ASSERT_EQ(list.size(), 4u);
  // Parcels of two or more orders come first, and inside both halves the oldest order decides the
  // place. The pair from 10:00 therefore leads the pair from 10:10, and b1 with b2 stands before
  // s1 although s1 is older.
  EXPECT_EQ(list[0]["order_ids"], Json({h1, h2}));
  EXPECT_EQ(list[0]["order_nos"], Json({orderNo(h1), orderNo(h2)}));
  EXPECT_EQ(list[0]["orders"], 2);
  EXPECT_EQ(list[0]["qty"], 5);
  EXPECT_EQ(list[0]["total_amount"], 5000);
  EXPECT_EQ(list[0]["oldest_at"], "2026-12-20 10:00:00");
  // Buyer details come from the parcel's oldest order, hence 阿花 and not the 阿花儿 of h2.
  EXPECT_EQ(list[0]["buyer_nickname"], "阿花");
  EXPECT_EQ(list[0]["phone"], "13800000000");
  EXPECT_EQ(list[0]["address"], "杭州市西湖区文三路 1 号");
  EXPECT_EQ(list[1]["order_ids"], Json({b1, b2}));
  EXPECT_EQ(list[1]["phone"], "");
  EXPECT_NE(list[0]["key"], list[1]["key"]);
  // Single orders follow, oldest first.
  EXPECT_EQ(list[2]["order_ids"], Json({s1}));
  EXPECT_EQ(list[3]["order_ids"], Json({elsewhere}));

  EXPECT_EQ(okData(get("/parcels?buyer=%E5%B0%8FB"))["list"][0]["order_ids"], Json({b1, b2}));
  // The filter picks orders before they are grouped. From 10:06 on, h1 and s1 drop out, which
  // leaves h2 alone, b1 with b2, and elsewhere: three parcels.
  EXPECT_EQ(okData(get("/parcels?start=2026-12-20%2010:06:00"))["total"], 3);
  // Paging counts parcels, not orders: page 2 starts after three of the four, and the total stays
  // 4.
  const Json second = okData(get("/parcels?page=2&pageSize=3"));
  EXPECT_EQ(second["total"], 4);
  EXPECT_EQ(second["list"].size(), 1u);
  EXPECT_EQ(second["list"][0]["order_ids"], Json({elsewhere}));
}

TEST_F(ShippingPackingApi, MergedShippingIsAllOrNothing) {
  const int64_t a = order(), b = order(), other = order({"老C", "13900000000", "北京市 4 号"}),
                done = order();
  setColumn(done, "status", "已发货");
  const Json good = {{"ids", {a, b}}, {"express_company", "顺丰速运"}, {"express_no", "SF-P01"}};
  // Copies the valid request and replaces one member, so each case built with it has a single
  // reason to be refused.
  auto with = [&](const char* key, const Json& value) {
    Json body = good;
    body[key] = value;
    return body.dump();
  };
  // Broken JSON gives the same text as an empty id list, because the handler passes that text to
  // the decoder for bodies it can't read. In the cases with two ids, a itself is fine, and the
  // second order must stop both.
  struct Case {
    const char* what;
    std::string body;
    std::string text;
  } cases[] = {
      {"no JSON", "[", "请选择要合并发货的订单"},
      {"no ids", with("ids", Json::array()), "请选择要合并发货的订单"},
      {"blank courier", with("express_company", " "), "快递公司不能为空"},
      {"blank number", with("express_no", "\t"), "快递单号不能为空"},
      {"unknown order", with("ids", {a, 999}), "订单不存在"},
      {"shipped order", with("ids", {a, done}),
       "订单 " + orderNo(done) + " 当前状态为「已发货」，不可发货"},
      {"another buyer", with("ids", {a, other}), "所选订单不属于同一买家和地址"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/parcels/ship", c.body), c.text) << c.what;

  // The list showed a and b as one parcel; then one of them changed.
  ASSERT_EQ(okData(get("/parcels"))["list"][0]["order_ids"], Json({a, b}));
  setColumn(b, "address", "杭州市滨江区 9 号");
  EXPECT_FAIL(post("/parcels/ship", good), "所选订单不属于同一买家和地址");
  // Put back so that the next refusal can come only from the cancelled status, not from the
  // address.
  setColumn(b, "address", "杭州市西湖区文三路 1 号");
  okData(post("/orders/" + std::to_string(b) + "/cancel", Json::object()));
  EXPECT_FAIL(post("/parcels/ship", good),
              "订单 " + orderNo(b) + " 当前状态为「已关闭」，不可发货");
  // The handler reads and checks all orders before it writes the first record, so a stays waiting
  // although it passed its own check in several of these requests.
  EXPECT_EQ(records(), 0);
  EXPECT_EQ(statusOf(a), "待发货");
  EXPECT_EQ(shipLogs(), 0);

  // Takes the place of the cancelled b as a second waiting order of the same buyer.
  const int64_t c = order();
  clock::setFixedNow("2026-12-20 12:00:00");
  // The repeated id is dropped before the orders are read, so three ids give a count of 2 and a
  // single record for a. Courier and number are stored trimmed.
  EXPECT_EQ(okData(post("/parcels/ship", {{"ids", {a, c, a}},
                                          {"express_company", " 顺丰速运 "},
                                          {"express_no", " SF-P01 "}})),
            Json({{"message", "已合并发货 2 单"}, {"count", 2}}));
  EXPECT_EQ(statusOf(a), "已发货");
  EXPECT_EQ(statusOf(c), "已发货");
  EXPECT_EQ(
      sql("SELECT order_id, express_company, express_no, ship_time FROM ship_record ORDER BY id"),
      Json::parse("[{\"order_id\":" + std::to_string(a) +
                  ",\"express_company\":\"顺丰速运\",\"express_no\":\"SF-P01\",\"ship_time\":"
                  "\"2026-12-20 12:00:00\"},{\"order_id\":" +
                  std::to_string(c) +
                  ",\"express_company\":\"顺丰速运\",\"express_no\":\"SF-P01\",\"ship_time\":"
                  "\"2026-12-20 12:00:00\"}]"));
  // One entry for the parcel, carrying the shared number, and none from the refused attempts.
  EXPECT_EQ(sql("SELECT action, content FROM sys_log WHERE module = '发货'"),
            Json::parse(R"([{"action":"合并发货","content":"合并发货 2 单，快递单号 SF-P01"}])"));
}

TEST_F(ShippingPackingApi, PickListSumsWaitingLinesPerSku) {
  const int64_t cap =
      seedSku(dbPath(), {.product = "帽子", .spec = "均码", .code = "MZ", .stock = 7});
  const int64_t red =
      seedSku(dbPath(), {.product = "卫衣", .spec = "红色 M", .code = "WY-M", .stock = 9});
  // Unlike the fixture's helper, this places several lines in one order and keeps one nickname
  // throughout, so the phone alone tells the buyers apart.
  auto orderOf = [&](const std::string& phone, std::vector<std::pair<int64_t, int64_t>> lines) {
    Json items = Json::array();
    for (auto [skuId, qty] : lines)
      items.push_back({{"sku_id", skuId}, {"qty", qty}, {"price", 1000}});
    return okData(post("/orders",
                       {{"session_id", sqlInt("SELECT id FROM live_session WHERE is_system = 1")},
                        {"buyer_nickname", "买家"},
                        {"phone", phone},
                        {"items", items}}))["id"]
        .get<int64_t>();
  };
  orderOf("1", {{sku_, 2}, {cap, 1}});
  orderOf("1", {{sku_, 1}});
  clock::setFixedNow("2026-12-22 09:00:00");
  const int64_t late = orderOf("2", {{red, 4}, {sku_, 1}});
  const int64_t shipped = orderOf("3", {{cap, 5}});
  setColumn(shipped, "status", "已发货");
  // Gives this one order a session of its own, so that the session filter has something to single
  // out.
  setColumn(late, "session_id", "77");

  const Json all = okData(get("/picklist"));
  // The waiting orders are the first three. Phones 1 and 2 make two buyers, and the pieces are 2 +
  // 1 + 1 of the first SKU, 4 of red and 1 of cap, which is 9. The shipped order adds nothing
  // here, but its five caps have left the stock: 7 - 1 - 5 = 1.
  EXPECT_EQ(all["orders"], 3);
  EXPECT_EQ(all["buyers"], 2);
  EXPECT_EQ(all["qty"], 9);
  // By product name, spec, code (as text: 红 sorts before 黑); stock is the SKU's current stock.
  EXPECT_EQ(
      all["lines"],
      Json::parse(
          R"([
    {"sku_id":)" +
          std::to_string(red) +
          R"(,"sku_code":"WY-M","product_name":"卫衣","spec":"红色 M","qty":4,"orders":1,"stock":5},
    {"sku_id":)" +
          std::to_string(sku_) +
          R"(,"sku_code":"WY-L","product_name":"卫衣","spec":"黑色 L","qty":4,"orders":3,"stock":96},
    {"sku_id":)" +
          std::to_string(cap) +
          R"(,"sku_code":"MZ","product_name":"帽子","spec":"均码","qty":1,"orders":1,"stock":1}])"));
  const Json session = okData(get("/picklist?session_id=77"));
  EXPECT_EQ(session["orders"], 1);
  EXPECT_EQ(session["lines"].size(), 2u);
  // Leaves the two orders of the 20th, with 2 + 1 and 1 pieces.
  const Json early = okData(get("/picklist?end=2026-12-21"));
  EXPECT_EQ(early["orders"], 2);
  EXPECT_EQ(early["qty"], 4);
  // With no match the answer keeps its shape, with zeros and an empty list.
  const Json none = okData(get("/picklist?start=2027-01-01"));
  EXPECT_EQ(none, Json::parse(R"({"orders":0,"buyers":0,"qty":0,"lines":[]})"));

  const std::string file = dataRoot() + "/pick.xlsx";
  okData(post("/export", {{"type", "picklist"}, {"path", file}, {"end", "2026-12-21"}}));
  const XlsxBook book = readXlsx(file);
  ASSERT_EQ(book.error, "");
  // Ends the test here if the sheet is absent, since the lines below index into it.
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets[0].name, "拣货单");
  EXPECT_EQ(rowTexts(book.sheets[0], 0), (std::vector<std::string>{"商品名称", "规格", "SKU编码",
                                                                   "数量", "订单数", "当前库存"}));
  // Quantity and order count follow the date filter, 3 pieces in 2 orders, while stock is the
  // present figure and so still shows 96.
  EXPECT_EQ(rowTexts(book.sheets[0], 1),
            (std::vector<std::string>{"卫衣", "黑色 L", "WY-L", "3", "2", "96"}));
  EXPECT_EQ(rowTexts(book.sheets[0], 2),
            (std::vector<std::string>{"帽子", "均码", "MZ", "1", "1", "1"}));
  EXPECT_EQ(book.sheets[0].rows.size(), 3u);
}

TEST_F(ShippingPackingApi, ShipSheetListsWaitingOrdersOldestFirstWithBlankCourier) {
  const int64_t older = order({"阿花", "13800000000", "杭州 1 号"}, 2);
  clock::setFixedNow("2026-12-21 10:00:00");
  const int64_t newer = order({"小B", "13900000000", "上海 2 号"});
  const int64_t shipped = order();
  setColumn(shipped, "status", "已发货");
  // The newer one was entered earlier than its id says: the sheet goes by entry time.
  setColumn(newer, "created_at", "2026-12-19 08:00:00");
  // At this moment the order of the 20th is 47 hours old and the one set to the 19th is 73, so
  // they fall on either side of the 48-hour limit.
  clock::setFixedNow("2026-12-22 09:00:00");

  // Takes the filters by value, as it adds the type and path itself. Calls share one file path, so
  // the sheet is read before the next export can replace it.
  auto sheetOf = [&](Json filters) {
    const std::string file = dataRoot() + "/sheet.xlsx";
    filters["type"] = "ship_sheet";
    filters["path"] = file;
    okData(post("/export", filters));
    XlsxBook book = readXlsx(file);
    // A fatal assertion can't be used in a function that returns a value, so a failed read is only
    // noted here, and at(0) throws if there is no sheet.
    EXPECT_EQ(book.error, "");
    return book.sheets.at(0);
  };
  const XlsxSheet all = sheetOf(Json::object());
  EXPECT_EQ(all.name, "待发货面单");
  EXPECT_EQ(rowTexts(all, 0),
            (std::vector<std::string>{"订单号", "收件人", "手机号", "收货地址", "商品明细", "件数",
                                      "快递公司", "快递单号"}));
  ASSERT_EQ(all.rows.size(), 3u);
  EXPECT_EQ(rowTexts(all, 1)[0], orderNo(newer));
  std::vector<std::string> older_row = rowTexts(all, 2);
  older_row.resize(8); // the empty courier cells are left out of the file
  EXPECT_EQ(older_row, (std::vector<std::string>{orderNo(older), "阿花", "13800000000", "杭州 1 号",
                                                 "卫衣 黑色 L ×2", "2", "", ""}));

  // The header plus one order. The shipped order also belongs to 阿花 but is no longer waiting.
  EXPECT_EQ(sheetOf({{"buyer", "阿花"}}).rows.size(), 2u);
  // Past its 48 hours only the order entered on the 19th; the other is due at 10:00.
  const XlsxSheet late = sheetOf({{"overdue", "1"}});
  ASSERT_EQ(late.rows.size(), 2u);
  EXPECT_EQ(rowTexts(late, 1)[0], orderNo(newer));
}

TEST_F(ShippingPackingApi, ManyOrdersToPrintComeInTheOrderAsked) {
  const int64_t a = order(), b = order({"小B", "139", "上海"});
  okData(post("/orders/" + std::to_string(b) + "/ship",
              {{"express_company", "顺丰速运"}, {"express_no", "SF9"}}));
  // The unknown id is skipped, but the repeated b is printed twice, unlike merged shipping, where
  // repeats are dropped.
  const Json list = okData(post("/orders/print", {{"ids", {b, 999, a, b}}}))["list"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["order"]["id"], b);
  EXPECT_EQ(list[0]["order"]["items_summary"], "卫衣 黑色 L ×1");
  EXPECT_EQ(list[0]["items"][0]["sku_code"], "WY-L");
  EXPECT_EQ(list[0]["ships"][0]["express_no"], "SF9");
  EXPECT_EQ(list[1]["order"]["id"], a);
  // An order without shipments gives an empty array, not null.
  EXPECT_EQ(list[1]["ships"], Json::array());
  EXPECT_EQ(list[2]["order"]["id"], b);
  // The members are those of the detail.
  const Json detail = okData(get("/orders/" + std::to_string(a)));
  EXPECT_EQ(list[1]["order"], detail["order"]);
  EXPECT_EQ(list[1]["items"], detail["items"]);

  // Repeats count towards the limit of 200, as all 201 entries are the same order.
  Json tooMany = Json::array();
  for (int i = 0; i < 201; ++i)
    tooMany.push_back(a);
  EXPECT_FAIL(post("/orders/print", {{"ids", tooMany}}), "一次最多打印 200 单");
  EXPECT_FAIL(post("/orders/print", {{"ids", Json::array()}}), "请选择要打印的订单");
  EXPECT_FAIL(postRaw("/orders/print", "{"), "请选择要打印的订单");
  // Ids that match nothing give a successful, empty list; only a request without ids is refused.
  EXPECT_EQ(okData(post("/orders/print", {{"ids", {999}}}))["list"], Json::array());
}

} // namespace
} // namespace cv::testing
