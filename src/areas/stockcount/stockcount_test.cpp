/*
 * Drives the stock count endpoints over the API fixture: a count is opened over a scope, filled by
 * scans or typed lines, then posted or cancelled. The tests check the replies, the stock, the
 * ledger rows and the exported workbooks against three SKUs set up afresh under a fixed clock, so
 * ids and count numbers can be written out as literals. Refused requests are checked by comparing
 * a figure summed over the tables before and after them.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/xlsx_reader.h"

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;

// Holds the shared stock and two readers: written() sums up the tables for the refusal tests, and
// lines() turns a count into short texts that compare in one go.
class StockCountApi : public ApiFixture {
protected:
  // The order of the requests fixes the ids the tests use. A new product brings a first SKU of its
  // own, which is why SKUs 1 and 3 are edited with a put while SKU 2 is posted.
  void SetUp() override {
    // Fixed before the base set-up, so that all requests fall on one day. Count numbers carry that
    // date, as in PD202612200001.
    clock::setFixedNow("2026-12-20 10:00:00");
    ApiFixture::SetUp();
    okData(post("/suppliers", {{"name", "义乌百货"}}));
    // SKUs 1 to 3: 杯 A-1 (10), 杯 A-2 (5) of supplier 1, category 家居; 伞 B-1 (3), 户外.
    okData(post("/products", {{"name", "杯"},
                              {"code", "A"},
                              {"category", "家居"},
                              {"supplier_id", 1},
                              {"cost_price", 250}}));
    okData(put("/skus/1", {{"sku_code", "A-1"}, {"spec", "红"}, {"cost_price", 250}}));
    okData(post("/products/1/skus", {{"sku_code", "A-2"}, {"spec", "蓝"}, {"cost_price", 300}}));
    // No supplier is given, so SKU 3 stays out of a count by supplier 1 and is reached by its
    // category or by a count of everything.
    okData(post("/products", {{"name", "伞"}, {"code", "B"}, {"category", "户外"}}));
    okData(put("/skus/3", {{"sku_code", "B-1"}, {"spec", "黑"}}));
    // Stock comes in through the ledger, so stock_flow already has rows before a count is posted.
    // Tests that look at booked differences must filter by source_no.
    okData(post("/stock/in", {{"sku_id", 1}, {"qty", 10}}));
    okData(post("/stock/in", {{"sku_id", 2}, {"qty", 5}}));
    okData(post("/stock/in", {{"sku_id", 3}, {"qty", 3}}));
  }
  // The fixed time is dropped last, so the base tear-down still runs under it and later tests do
  // not inherit it.
  void TearDown() override {
    ApiFixture::TearDown();
    clock::setFixedNow(std::nullopt);
  }
  int64_t written() {
    return sqlInt("SELECT (SELECT COUNT(1) FROM stock_count) * 1000000 + (SELECT COUNT(1) FROM "
                  "stock_count_line) * 10000 + (SELECT COUNT(1) FROM stock_flow) * 100 + (SELECT "
                  "COUNT(1) FROM sys_log WHERE module = '库存') + (SELECT COALESCE(SUM(stock), 0) "
                  "FROM base_sku) * 100000000 + (SELECT COUNT(1) FROM stock_count_line WHERE "
                  "counted_qty IS NOT NULL) * 1000");
  }
  // Opens a count and returns its id. With the default empty body the scope is all SKUs.
  int64_t open(const Json& body = Json::object()) {
    return okData(post("/stockcounts", body))["id"];
  }
  // sku_code: book moved counted difference, for each line.
  std::vector<std::string> lines(int64_t id) {
    std::vector<std::string> out;
    // Kept in a local because the loop walks a member of it; a temporary reply would be gone
    // before the first pass.
    const Json data = okData(get("/stockcounts/" + std::to_string(id)));
    // dump() prints a missing quantity as null, which keeps a line not yet counted apart from one
    // counted as 0.
    for (const auto& l : data["lines"])
      out.push_back(l["sku_code"].get<std::string>() + ": " + l["book_qty"].dump() + " " +
                    l["moved_qty"].dump() + " " + l["counted_qty"].dump() + " " +
                    l["difference"].dump());
    return out;
  }
};

TEST_F(StockCountApi, OpeningRefusesABadScopeAndWritesNothing) {
  // Becomes supplier 2, which exists but has no products, as one of the cases below needs.
  okData(post("/suppliers", {{"name", "空供应商"}}));
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  };
  // Bodies are raw text so that malformed ones can be sent as they are. A blank category counts as
  // none chosen, a supplier value that is no number is refused like an unknown id, and the remark
  // of 201 characters is one over the limit.
  const Case cases[] = {
      {"unreadable", "[1]", "参数格式不正确"},
      {"a number for the value", R"({"scope":"supplier","value":1})", "参数格式不正确"},
      {"unknown scope", R"({"scope":"shelf"})", "盘点范围不正确"},
      {"category without a name", R"({"scope":"category","value":"  "})", "请选择分类"},
      {"unknown supplier", R"({"scope":"supplier","value":"9"})", "供应商不存在"},
      {"supplier id not a number", R"({"scope":"supplier","value":"义乌"})", "供应商不存在"},
      {"category with no products", R"({"scope":"category","value":"服装"})", "盘点范围内没有商品"},
      {"supplier with no products", R"({"scope":"supplier","value":"2"})", "盘点范围内没有商品"},
      {"remark too long", R"({"remark":")" + std::string(201, 'x') + R"("})",
       "备注不能超过 200 个字符"},
  };
  // Taken after the extra supplier is in place, so that what follows is refused requests alone.
  const int64_t before = written();
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/stockcounts", c.body), c.text) << c.what;
  EXPECT_EQ(written(), before);
}

TEST_F(StockCountApi, OpeningFreezesTheBookStockOfTheScope) {
  // No scope is sent, so all three SKUs are frozen. The three counts of this test overlap and stay
  // open together.
  const Json all = okData(post("/stockcounts", {{"remark", "年终"}}));
  EXPECT_EQ(all, Json::parse(R"({"id":1,"count_no":"PD202612200001","sku_count":3})"));
  const Json bySupplier = okData(post("/stockcounts", {{"scope", "supplier"}, {"value", "1"}}));
  EXPECT_EQ(bySupplier["sku_count"], 2);
  // The third count of the day and the third row, hence lines(3) and the number ending in 0003
  // below.
  const Json byCategory = okData(post("/stockcounts", {{"scope", "category"}, {"value", "户外"}}));
  EXPECT_EQ(byCategory["sku_count"], 1);
  EXPECT_EQ(lines(3), std::vector<std::string>{"B-1: 3 0 null null"});
  const Json list = okData(get("/stockcounts"));
  EXPECT_EQ(list["total"], 3);
  // The list runs newest first. For a supplier scope it shows the supplier's name, although the
  // request carried the id.
  EXPECT_EQ(list["list"][0]["count_no"], "PD202612200003");
  EXPECT_EQ(list["list"][0]["scope_value"], "户外");
  EXPECT_EQ(list["list"][1]["scope_value"], "义乌百货");
  EXPECT_EQ(list["list"][2]["status"], "盘点中");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '库存' AND action = '新建盘点'"),
            3);
}

TEST_F(StockCountApi, ScansLinesAndPostingRefuseWhatTheyMustAndWriteNothing) {
  // One count for each state: posted, cancelled and open. B-1 lies within the first two, so
  // scanning it there can be refused for the state alone, not for the scope.
  const int64_t posted = open({{"scope", "category"}, {"value", "户外"}});
  okData(post("/stockcounts/" + std::to_string(posted) + "/post", Json::object()));
  const int64_t cancelled = open();
  okData(post("/stockcounts/" + std::to_string(cancelled) + "/cancel", Json::object()));
  const int64_t id = open({{"scope", "category"}, {"value", "家居"}});
  // Leaves A-1 counted at 2, so that the scan of -3 below would end at -1 and is refused.
  okData(post("/stockcounts/" + std::to_string(id) + "/scan", {{"code", "A-1"}, {"qty", 2}}));
  const std::string p = "/stockcounts/" + std::to_string(posted);
  const std::string c = "/stockcounts/" + std::to_string(cancelled);
  const std::string o = "/stockcounts/" + std::to_string(id);
  struct Case {
    const char* what;
    std::string path;
    std::string body;
    const char* text;
  };
  // Codes are trimmed and matched without regard to case: " Z-9 " is reported as Z-9, and b-1 is
  // found as a SKU but lies outside the 家居 scope. A negative quantity is a valid correction until
  // the total falls below zero.
  const Case scans[] = {
      {"unreadable", o + "/scan", R"({"code":"A-1","qty":"2"})", "参数格式不正确"},
      {"no code", o + "/scan", R"({"code":"  "})", "请扫描或输入SKU编码"},
      {"zero", o + "/scan", R"({"code":"A-1","qty":0})", "数量不能为 0"},
      {"too many", o + "/scan", R"({"code":"A-1","qty":1000001})", "数量不能超过 1000000"},
      {"unknown code", o + "/scan", R"({"code":" Z-9 "})", "未找到SKU编码 Z-9"},
      {"outside the scope", o + "/scan", R"({"code":"b-1"})", "该SKU不在本次盘点范围"},
      {"below zero", o + "/scan", R"({"code":"A-1","qty":-3})", "实盘数量不能为负数"},
      {"missing count", "/stockcounts/99/scan", R"({"code":"A-1"})", "盘点单不存在"},
      {"posted", p + "/scan", R"({"code":"B-1"})", "盘点单已过账，不能修改"},
      {"cancelled", c + "/scan", R"({"code":"B-1"})", "盘点单已取消"},
      {"posted again", p + "/post", "{}", "盘点单已过账，不能修改"},
      {"cancelled posted", c + "/post", "{}", "盘点单已取消"},
      {"bad uncounted", o + "/post", R"({"uncounted":"drop"})", "未盘SKU的处理方式不正确"},
      {"cancel posted", p + "/cancel", "{}", "盘点单已过账，不能修改"},
      {"cancel cancelled", c + "/cancel", "{}", "盘点单已取消"},
  };
  // Typed quantities replace the counted figure, so a negative one is refused outright. In the
  // case with two lines the good one stands first, so the refusal comes at the second.
  const Case puts[] = {
      {"no lines", o + "/lines", R"({"lines":[]})", "请填写实盘数量"},
      {"a fraction", o + "/lines", R"({"lines":[{"sku_id":1,"counted_qty":1.5}]})",
       "参数格式不正确"},
      {"negative", o + "/lines", R"({"lines":[{"sku_id":1,"counted_qty":-1}]})",
       "实盘数量须为非负整数"},
      {"outside the scope after a good line", o + "/lines",
       R"({"lines":[{"sku_id":1,"counted_qty":8},{"sku_id":3,"counted_qty":1}]})",
       "该SKU不在本次盘点范围"},
      {"posted", p + "/lines", R"({"lines":[{"sku_id":3,"counted_qty":1}]})",
       "盘点单已过账，不能修改"},
      {"cancelled", c + "/lines", R"({"lines":[{"sku_id":3,"counted_qty":1}]})", "盘点单已取消"},
  };
  const int64_t before = written();
  // written() counts rows and cannot see a changed status, so the count rows are compared in full
  // as well.
  const Json countsBefore = sql("SELECT * FROM stock_count");
  for (const auto& s : scans)
    EXPECT_FAIL(postRaw(s.path, s.body), s.text) << s.what;
  for (const auto& s : puts)
    EXPECT_FAIL(put(s.path, Json::parse(s.body)), s.text) << s.what;
  EXPECT_EQ(written(), before);
  EXPECT_EQ(sql("SELECT * FROM stock_count"), countsBefore);
}

TEST_F(StockCountApi, ACountWithSalesDuringItBooksOnlyTheRealDifferences) {
  // Freezes the book stock at 10, 5 and 3 before the moves below.
  const int64_t id = open();
  const std::string path = "/stockcounts/" + std::to_string(id);
  // While the shelves are counted: 2 of A-1 are sold, 4 of A-2 come in.
  okData(post("/stock/out", {{"sku_id", 1}, {"qty", 2}}));
  okData(post("/stock/in", {{"sku_id", 2}, {"qty", 4}}));
  // A scan without a quantity adds 1. With the seventh scan below, A-1 stands at 7.
  for (int i = 0; i < 6; ++i)
    okData(post(path + "/scan", {{"code", " a-1 "}}));
  const Json line = okData(post(path + "/scan", {{"code", "A-1"}}));
  // The difference is the counted quantity less the book stock and the moves since: 7 - (10 - 2) =
  // -1.
  EXPECT_EQ(line, Json::parse(R"({"sku_id":1,"sku_code":"A-1","product_name":"杯",
      "product_code":"A","spec":"红","book_qty":10,"moved_qty":-2,"counted_qty":7,
      "difference":-1})"));
  // A typed line sets the quantity instead of adding to it. For A-2 the difference is 10 - (5 + 4)
  // = 1.
  okData(put(path + "/lines", {{"lines", {{{"sku_id", 2}, {"counted_qty", 10}}}}}));
  EXPECT_EQ(lines(id),
            (std::vector<std::string>{"A-1: 10 -2 7 -1", "A-2: 5 4 10 1", "B-1: 3 0 null null"}));

  // With keep, the uncounted B-1 is left at 3 and gets no flow row.
  const Json posted = okData(post(path + "/post", {{"uncounted", "keep"}}));
  EXPECT_EQ(posted["gain_qty"], 1);
  EXPECT_EQ(posted["loss_qty"], 1);
  EXPECT_EQ(sql("SELECT stock FROM base_sku ORDER BY id"),
            Json::parse(R"([{"stock":7},{"stock":10},{"stock":3}])"));
  // The flow rows start from the stock at posting, 8 and 9, not from the frozen 10 and 5. The
  // sales and receipts made during the count are therefore not booked a second time.
  EXPECT_EQ(sql("SELECT sku_id, change_type, direction, qty, before_qty, after_qty, source_no "
                "FROM stock_flow WHERE source_no LIKE 'PD%' ORDER BY id"),
            Json::parse(R"([
              {"sku_id":1,"change_type":"盘点盘亏","direction":"out","qty":1,"before_qty":8,"after_qty":7,"source_no":"PD202612200001"},
              {"sku_id":2,"change_type":"盘点盘盈","direction":"in","qty":1,"before_qty":9,"after_qty":10,"source_no":"PD202612200001"}])"));
  EXPECT_EQ(okData(get(path))["count"]["status"], "已过账");
  // The posted count keeps what it booked, whatever moves afterwards.
  okData(post("/stock/out", {{"sku_id", 1}, {"qty", 1}}));
  // The sale after posting does not show up: the moves of A-1 stay at -2.
  EXPECT_EQ(lines(id),
            (std::vector<std::string>{"A-1: 10 -2 7 -1", "A-2: 5 4 10 1", "B-1: 3 0 null null"}));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '库存' AND action = '盘点过账'"),
            1);

  // The result workbook holds the counted lines with their value at cost.
  const std::string file = dataRoot() + "/result.xlsx";
  okData(post("/export",
              {{"type", "stockcount_result"}, {"count_id", std::to_string(id)}, {"path", file}}));
  const auto book = testing::readXlsx(file);
  ASSERT_EQ(book.sheets.size(), 1u) << book.error;
  EXPECT_EQ(testing::rowTexts(book.sheets[0], 0),
            (std::vector<std::string>{"商品名称", "SKU编码", "规格", "账面库存", "期间变动",
                                      "实盘数量", "差异", "成本价", "差异成本金额"}));
  // Costs are held in cents and written in yuan: 250 becomes 2.5, and one missing piece is worth
  // -2.5.
  EXPECT_EQ(testing::rowTexts(book.sheets[0], 1),
            (std::vector<std::string>{"杯", "A-1", "红", "10", "-2", "7", "-1", "2.5", "-2.5"}));
  // The header and the two counted lines; B-1 was not counted and is left out.
  EXPECT_EQ(book.sheets[0].rows.size(), 3u);
}

TEST_F(StockCountApi, PostingWithZeroTakesTheUncountedOutAndPassesOverADeletedSku) {
  // Becomes SKU 4 of supplier 1, without stock, and must exist before the count opens to be in its
  // scope.
  okData(post("/products/1/skus", {{"sku_code", "A-3"}, {"spec", "绿"}}));
  const int64_t id = open({{"scope", "supplier"}, {"value", "1"}});
  const std::string path = "/stockcounts/" + std::to_string(id);
  okData(post(path + "/scan", {{"code", "A-1"}, {"qty", 10}}));
  // Counted at 1 against a book stock of 0, a gain that would be booked if the SKU were still
  // there at posting.
  okData(post(path + "/scan", {{"code", "A-3"}}));
  okData(del("/skus/4")); // deleted during the count: nothing can be booked on it
  okData(post(path + "/post", {{"uncounted", "zero"}}));
  // A-1 matched its book stock, A-2 was taken from 5 to 0 as uncounted, and B-1 lies outside the
  // scope. The deleted SKU keeps its row and its stock of 0.
  EXPECT_EQ(sql("SELECT stock FROM base_sku ORDER BY id"),
            Json::parse(R"([{"stock":10},{"stock":0},{"stock":3},{"stock":0}])"));
  // The line of the deleted SKU still shows its difference of 1, though no flow row was booked for
  // it.
  EXPECT_EQ(lines(id),
            (std::vector<std::string>{"A-1: 10 0 10 0", "A-2: 5 0 0 -5", "A-3: 0 0 1 1"}));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow WHERE sku_id = 4"), 0);

  // The count sheet to fill in: the book stock and an empty column for the counted quantity.
  const std::string file = dataRoot() + "/sheet.xlsx";
  okData(
      post("/export", {{"type", "stockcount"}, {"count_id", std::to_string(id)}, {"path", file}}));
  const auto book = testing::readXlsx(file);
  ASSERT_EQ(book.sheets.size(), 1u) << book.error;
  EXPECT_EQ(testing::rowTexts(book.sheets[0], 0),
            (std::vector<std::string>{"商品名称", "商品编码", "SKU编码", "规格", "账面库存",
                                      "实盘数量"}));
  // A-2 is the second line. Its row reads back with five texts under six headings, since the
  // counted cell stays empty even after posting has set the line to 0.
  EXPECT_EQ(testing::rowTexts(book.sheets[0], 2),
            (std::vector<std::string>{"杯", "A", "A-2", "蓝", "5"}));
}

} // namespace
} // namespace cv
