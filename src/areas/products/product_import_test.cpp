/*
 * Exercises the product import through API requests, from unreadable bodies to whole sheets, and
 * compares both the reply and what the tables then hold. The fixture posts rows with a dry_run
 * flag, boils the verdicts down to one text per row and sums table counts into one figure, so that
 * a test can show that nothing was written. Rows sharing a 商品编码 stand or fall together as one
 * product, which shapes many expectations here. The last two tests go through /export and read
 * back the marked workbook and the templates. Generated numbers contain the date, so the clock is
 * pinned around the fixture.
 */
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/xlsx_reader.h"

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;

class ProductImportApi : public ApiFixture {
protected:
  // The clock is pinned before the base fixture starts, so anything done during its setup already
  // sees the fixed day. Expected numbers such as DR202612200001 and P202612200001 are built on
  // that date; changing it means changing them too.
  void SetUp() override {
    clock::setFixedNow("2026-12-20 10:00:00");
    ApiFixture::SetUp();
  }
  // Undoes SetUp in reverse: the base fixture finishes under the pinned time, and only then is the
  // pin dropped so that it does not leak into other tests.
  void TearDown() override {
    ApiFixture::TearDown();
    clock::setFixedNow(std::nullopt);
  }
  Json import(const Json& rows, bool dryRun) {
    return post("/products/import", {{"rows", rows}, {"dry_run", dryRun}});
  }
  // Everything an import may write, in one figure.
  int64_t written() {
    // Each count has its own weight, so one new product with one SKU and one stock row adds
    // 1010100. Counts of ten or more may carry into the next place, but every weight is positive,
    // so added rows can only raise the figure and an equal value before and after means none were
    // added. Compare figures with each other; do not read single digits out of them.
    return sqlInt(
        "SELECT (SELECT COUNT(1) FROM base_product) * 1000000 + (SELECT COUNT(1) FROM "
        "base_sku) * 10000 + (SELECT COUNT(1) FROM stock_flow) * 100 + (SELECT COUNT(1) "
        "FROM product_import) * 10 + (SELECT COUNT(1) FROM sys_log WHERE module = '商品')");
  }
  // line, ok, reason, action and column of each verdict, one text per row.
  static std::vector<std::string> verdicts(const Json& data) {
    // A good row reads like "8 ok 新建商品||" and a bad one like "5 bad |价格格式不正确|售价": the action stays
    // empty on a bad row, and the bars keep empty parts visible.
    std::vector<std::string> out;
    for (const auto& r : data["rows"])
      out.push_back(std::to_string(r["line"].get<int64_t>()) + (r["ok"] ? " ok " : " bad ") +
                    r["action"].get<std::string>() + "|" + r["reason"].get<std::string>() + "|" +
                    r["column"].get<std::string>());
    return out;
  }
};

// Each body is refused as a whole with one message, unlike a bad cell value, which gets a verdict
// for its row. Bodies go through postRaw because the empty one could not be expressed as a Json
// value.
TEST_F(ProductImportApi, RefusesUnreadableEmptyAndOversizedRequestsWithoutWriting) {
  Json many = Json::array();
  // 20001 rows is one above the limit of 20000. The line numbers start at 2, as in a sheet whose
  // first row is the header.
  for (int i = 0; i < 20001; ++i)
    many.push_back({{"line", i + 2}, {"商品名称", "杯"}});
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  };
  const Case cases[] = {
      {"no body", "", "参数格式不正确"},
      {"rows not a list", R"({"rows":{"line":2}})", "参数格式不正确"},
      {"a cell that is a list", R"({"rows":[{"line":2,"商品名称":["杯"]}]})", "参数格式不正确"},
      {"a fraction for the line", R"({"rows":[{"line":2.5,"商品名称":"杯"}]})", "参数格式不正确"},
      {"no rows", R"({"rows":[],"dry_run":false})", "请选择要导入的数据"},
      {"rows missing", R"({"dry_run":false})", "请选择要导入的数据"},
      {"one row too many", Json({{"rows", many}, {"dry_run", false}}).dump(),
       "一次最多导入 20000 行"},
  };
  // One figure taken before the loop serves all cases, since none of them may write.
  const int64_t before = written();
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/products/import", c.body), c.text) << c.what;
  EXPECT_EQ(written(), before);
}

// The sheet holds 14 products, A to N, in 16 rows, and only F is good, hence 1 created and 13
// skipped. Where two rows clash over a SKU code or a spec, the later row is blamed and the message
// names the earlier line. For the clashing SKU code the earlier row stays good because it belongs
// to another product, while M and N lose their first rows too, since the fault lies within the
// same product.
TEST_F(ProductImportApi, EveryBadRowIsNamedWithItsCellAndNothingIsWritten) {
  okData(post("/suppliers", {{"name", "广州服饰"}}));
  okData(post("/products", {{"name", "旧杯"}, {"code", "OLD"}}));
  okData(post("/products/1/skus", {{"sku_code", "TAKEN"}, {"spec", "红"}}));
  const Json rows = Json::parse(R"([
    {"line":3,"商品编码":"A","商品名称":"","售价":"10","规格":"红","SKU编码":"","期初库存":""},
    {"line":4,"商品编码":"B","商品名称":"衬衫","售价":"1O","规格":"红","SKU编码":"","期初库存":""},
    {"line":5,"商品编码":"C","商品名称":"裙","售价":"-1","规格":"红","SKU编码":"","期初库存":""},
    {"line":6,"商品编码":"D","商品名称":"裤","售价":"10","规格":"红","SKU编码":"","期初库存":"1.5"},
    {"line":7,"商品编码":"E","商品名称":"帽","售价":"10","规格":"红","SKU编码":"","期初库存":"-3"},
    {"line":8,"商品编码":"F","商品名称":"袜","售价":"10","规格":"红","SKU编码":"X1","期初库存":""},
    {"line":9,"商品编码":"G","商品名称":"鞋","售价":"10","规格":"红","SKU编码":"X1","期初库存":""},
    {"line":10,"商品编码":"H","商品名称":"包","售价":"10","规格":"红","SKU编码":"TAKEN","期初库存":""},
    {"line":11,"商品编码":"I","商品名称":"伞","售价":"10","规格":"红","SKU编码":"","期初库存":"","供应商":"无名厂"},
    {"line":12,"商品编码":"J","商品名称":"被","售价":"10","规格":"红","SKU编码":"","期初库存":"2000000000"},
    {"line":13,"商品编码":"K","商品名称":"枕","售价":"100000001","规格":"红","SKU编码":"","期初库存":""},
    {"line":14,"商品编码":"L","商品名称":"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一","售价":"10","规格":"红","SKU编码":"","期初库存":""},
    {"line":15,"商品编码":"M","商品名称":"巾","售价":"10","规格":"红","SKU编码":"","期初库存":""},
    {"line":16,"商品编码":"M","商品名称":"巾","售价":"10","规格":"","SKU编码":"","期初库存":""},
    {"line":17,"商品编码":"N","商品名称":"毯","售价":"10","规格":"红","SKU编码":"","期初库存":""},
    {"line":18,"商品编码":"N","商品名称":"毯","售价":"10","规格":"红","SKU编码":"","期初库存":""}
  ])");
  const std::vector<std::string> expected = {
      "3 bad |商品名称不能为空|商品名称",     "4 bad |价格格式不正确|售价",
      "5 bad |价格格式不正确|售价",           "6 bad |期初库存须为非负整数|期初库存",
      "7 bad |期初库存须为非负整数|期初库存", "8 ok 新建商品||",
      "9 bad |SKU编码与第 8 行重复|SKU编码",  "10 bad |SKU编码已被其他商品使用|SKU编码",
      "11 bad |供应商不存在|供应商",          "12 bad |库存不能超过 1000000000|期初库存",
      "13 bad |价格不能超过 1 亿元|售价",     "14 bad |商品名称不能超过 80 个字符|商品名称",
      "15 bad |同款有错误行，整款未导入|",    "16 bad |请填写规格名称（如颜色/尺寸）|规格",
      "17 bad |同款有错误行，整款未导入|",    "18 bad |规格与第 17 行重复|规格",
  };
  // Taken after the supplier, product and SKU above were stored, so that only the import's own
  // writes could move it.
  const int64_t before = written();
  const Json dry = okData(import(rows, true));
  EXPECT_EQ(verdicts(dry), expected);
  EXPECT_EQ(dry["products_created"], 1);
  EXPECT_EQ(dry["products_skipped"], 13);
  EXPECT_EQ(written(), before);

  // Committing writes only the good product F; without it nothing at all would be written.
  Json bad = rows;
  bad.erase(5); // F
  bad.erase(5); // G, which only repeated F's code
  const Json none = okData(import(bad, false));
  EXPECT_EQ(none["products_created"], 0);
  EXPECT_EQ(none["import_no"], "");
  EXPECT_EQ(written(), before);
}

TEST_F(ProductImportApi, MixedRowSheetWritesGoodProductsWithOpeningStockAndLeavesBadOnes) {
  const Json rows = Json::parse(R"([
    {"line":2,"商品编码":"T1","商品名称":"T恤","分类":"上装","成本价":"¥25.50","售价":"79","直播价":"59.9","颜色":"白","尺码":"M","SKU编码":"T1-WM","SKU售价":"","期初库存":"20"},
    {"line":3,"商品编码":"T1","商品名称":"T恤","分类":"上装","成本价":"¥25.50","售价":"79","直播价":"59.9","颜色":"白","尺码":"L","SKU编码":"","SKU售价":"1,299.00","期初库存":"0"},
    {"line":4,"商品编码":"K1","商品名称":"裤","分类":"","成本价":"60","售价":"199","直播价":"","颜色":"蓝","尺码":"30","SKU编码":"K1-30","SKU售价":"","期初库存":"5"},
    {"line":5,"商品编码":"K1","商品名称":"裤","分类":"","成本价":"60","售价":"abc","直播价":"","颜色":"蓝","尺码":"31","SKU编码":"K1-31","SKU售价":"","期初库存":"5"},
    {"line":6,"商品编码":"","商品名称":"保温杯","分类":"","成本价":"18","售价":"69","直播价":"49","颜色":"","尺码":"","SKU编码":"","SKU售价":"","期初库存":"7"}
  ])");
  const Json data = okData(import(rows, false));
  EXPECT_EQ(verdicts(data), (std::vector<std::string>{
                                "2 ok 新建商品||",
                                "3 ok 新建SKU||",
                                "4 bad |同款有错误行，整款未导入|",
                                "5 bad |价格格式不正确|售价",
                                "6 ok 新建商品||",
                            }));
  EXPECT_EQ(data["products_created"], 2);
  EXPECT_EQ(data["skus_created"], 3);
  EXPECT_EQ(data["products_skipped"], 1);
  EXPECT_EQ(data["import_no"], "DR202612200001");
  EXPECT_EQ(
      sql("SELECT code, name, category, cost_price, sale_price, live_price FROM base_product"),
      Json::parse(R"([
              {"code":"T1","name":"T恤","category":"上装","cost_price":2550,"sale_price":7900,"live_price":5990},
              {"code":"P202612200001","name":"保温杯","category":"","cost_price":1800,"sale_price":6900,"live_price":4900}])"));
  // Specs replace the default SKU; an empty code is numbered as by hand; a product without
  // specs gets its default SKU at the live price.
  EXPECT_EQ(sql("SELECT product_id, sku_code, spec, cost_price, price, stock FROM base_sku"),
            Json::parse(R"([
              {"product_id":1,"sku_code":"T1-WM","spec":"白/M","cost_price":2550,"price":7900,"stock":20},
              {"product_id":1,"sku_code":"T1-202612200001","spec":"白/L","cost_price":2550,"price":129900,"stock":0},
              {"product_id":2,"sku_code":"P202612200001","spec":"默认","cost_price":1800,"price":4900,"stock":7}])"));
  EXPECT_EQ(sql("SELECT sku_id, change_type, direction, qty, before_qty, after_qty, source_no, "
                "remark FROM stock_flow"),
            Json::parse(R"([
              {"sku_id":1,"change_type":"期初入库","direction":"in","qty":20,"before_qty":0,"after_qty":20,"source_no":"DR202612200001","remark":"商品导入期初库存"},
              {"sku_id":3,"change_type":"期初入库","direction":"in","qty":7,"before_qty":0,"after_qty":7,"source_no":"DR202612200001","remark":"商品导入期初库存"}])"));
  // row_count is the 5 rows sent, the skipped ones included, while the other counts describe what
  // was done with them.
  EXPECT_EQ(sql("SELECT import_no, row_count, products_created, skus_created, products_skipped "
                "FROM product_import"),
            Json::parse(R"([{"import_no":"DR202612200001","row_count":5,"products_created":2,
                "skus_created":3,"products_skipped":1}])"));
  // The whole import leaves a single log entry, not one per product or row.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '商品' AND action = '导入商品'"),
            1);
}

// Imports a sheet, moves stock, then imports a changed sheet under the same code and specs. Rows
// are matched to stored SKUs although they carry no SKU code, and the sheet's stock counts only
// for SKUs that are new.
TEST_F(ProductImportApi, ReimportUpdatesNamesAndPricesButNeverStock) {
  const Json first = Json::parse(R"([
    {"line":2,"商品编码":"T1","商品名称":"T恤","售价":"79","规格":"白/M","期初库存":"20"},
    {"line":3,"商品编码":"T1","商品名称":"T恤","售价":"79","规格":"白/L","期初库存":"10"}
  ])");
  okData(import(first, false));
  // Brings SKU 1 from 20 down to 17, so the second sheet's 20 no longer agrees with the stored
  // stock.
  okData(post("/stock/out", {{"sku_id", 1}, {"qty", 3}}));
  // Counted after the stock-out, so that its movement is not taken for one of the second import's.
  const int64_t flows = sqlInt("SELECT COUNT(1) FROM stock_flow");

  const Json again = Json::parse(R"([
    {"line":2,"商品编码":"T1","商品名称":"纯棉T恤","售价":"69","规格":"白/M","期初库存":"20"},
    {"line":3,"商品编码":"T1","商品名称":"纯棉T恤","售价":"69","规格":"白/L","期初库存":"10"},
    {"line":4,"商品编码":"T1","商品名称":"纯棉T恤","售价":"69","规格":"白/XL","期初库存":"4"}
  ])");
  const Json data = okData(import(again, false));
  EXPECT_EQ(verdicts(data), (std::vector<std::string>{
                                "2 ok 更新价格|已存在的SKU不修改库存，请通过盘点调整|",
                                "3 ok 更新价格||",
                                "4 ok 新建SKU||",
                            }));
  EXPECT_EQ(data["products_updated"], 1);
  EXPECT_EQ(data["skus_updated"], 2);
  EXPECT_EQ(data["skus_created"], 1);
  EXPECT_EQ(sql("SELECT name, sale_price FROM base_product"),
            Json::parse(R"([{"name":"纯棉T恤","sale_price":6900}])"));
  EXPECT_EQ(sql("SELECT spec, price, stock FROM base_sku ORDER BY id"),
            Json::parse(R"([{"spec":"白/M","price":6900,"stock":17},
                {"spec":"白/L","price":6900,"stock":10},{"spec":"白/XL","price":6900,"stock":4}])"));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow"), flows + 1); // the new SKU's opening row

  const Json same = okData(import(again, true));
  EXPECT_EQ(verdicts(same), (std::vector<std::string>{
                                "2 ok 无变化|已存在的SKU不修改库存，请通过盘点调整|",
                                "3 ok 无变化||",
                                "4 ok 无变化||",
                            }));
  EXPECT_EQ(same["products_updated"], 0);
  // Committed, a sheet that changes nothing writes nothing, not even the import's number.
  EXPECT_EQ(okData(import(again, false))["import_no"], "");
  // The two are the first import and the changed one; the dry run and the unchanged commit add
  // none.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM product_import"), 2);
}

// A spreadsheet's computed price may carry float noise beyond the cents.
TEST_F(ProductImportApi, HeadersAreFoundByTheirSynonymsAndBarcodesStandInForSkuCodes) {
  // The raw string needs the delimiter j: the header 日常售价(元) puts a closing bracket right before a
  // quote, which would end a plain R"( literal early.
  const Json rows = Json::parse(R"j([
    {"line":5,"款号":"Z9","品名":"帆布鞋","日常售价(元)":"129","颜色":"白","尺码":"38","条码":"6901","库存":"3"},
    {"line":6,"款号":"Z9","品名":"帆布鞋","日常售价(元)":"129.00000000000003","颜色":"白","尺码":"39","条码":"6902","库存":"2"}
  ])j");
  const Json data = okData(import(rows, false));
  EXPECT_EQ(data["skus_created"], 2);
  // 129.00000000000003 comes out as 12900 cents, the same as 129, and the barcodes land in
  // sku_code as they are.
  EXPECT_EQ(sql("SELECT sku_code, spec, price, stock FROM base_sku"),
            Json::parse(R"([{"sku_code":"6901","spec":"白/38","price":12900,"stock":3},
                {"sku_code":"6902","spec":"白/39","price":12900,"stock":2}])"));
}

// Exports a sheet with its verdicts and reads the file back. The reasons go into an added last
// column, and the products in the sheet are not stored.
TEST_F(ProductImportApi, TheMarkedWorkbookGivesBackTheSheetWithReasonsAndRedCells) {
  const Json rows = Json::parse(R"([
    {"line":2,"商品编码":"T1","商品名称":"T恤","售价":"79","规格":"白/M"},
    {"line":3,"商品编码":"T1","商品名称":"T恤","售价":"七十九","规格":"白/L"},
    {"line":4,"商品编码":"B1","商品名称":"杯","售价":"9","规格":""}
  ])");
  const std::string file = dataRoot() + "/marked.xlsx";
  const Json columns = {"商品编码", "商品名称", "售价", "规格"};
  okData(post(
      "/export",
      {{"type", "product_import_errors"}, {"rows", rows}, {"columns", columns}, {"path", file}}));
  const auto book = testing::readXlsx(file);
  ASSERT_EQ(book.sheets.size(), 1u) << book.error;
  const auto& sheet = book.sheets[0];
  EXPECT_EQ(testing::rowTexts(sheet, 0),
            (std::vector<std::string>{"商品编码", "商品名称", "售价", "规格", "错误原因"}));
  EXPECT_EQ(testing::rowTexts(sheet, 1),
            (std::vector<std::string>{"T1", "T恤", "79", "白/M", "同款有错误行，整款未导入"}));
  EXPECT_EQ(testing::rowTexts(sheet, 2),
            (std::vector<std::string>{"T1", "T恤", "七十九", "白/L", "价格格式不正确"}));
  // Only three texts come back: B1's spec is empty and a good row has no reason, so nothing
  // follows the price.
  EXPECT_EQ(testing::rowTexts(sheet, 3), (std::vector<std::string>{"B1", "杯", "9"}));
  // Only the bad price is marked: its style differs from every other data cell's.
  const int marked = sheet.rows[2][2].style;
  EXPECT_NE(marked, sheet.rows[1][2].style);
  EXPECT_NE(marked, sheet.rows[2][1].style);
  EXPECT_EQ(sheet.rows[1][2].style, sheet.rows[2][1].style);
  // Reason cells look alike whether the row is at fault itself or only held back by another row of
  // its product.
  EXPECT_EQ(sheet.rows[1][4].style, sheet.rows[2][4].style);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM base_product"), 0);
  EXPECT_FAIL(
      post("/export", {{"type", "product_import_errors"}, {"path", dataRoot() + "/e.xlsx"}}),
      "导出失败：请选择要导入的数据");
}

// Both layouts must export as a readable single sheet with a header and at least three rows; the
// row layout is then sent back through the import as a dry run.
TEST_F(ProductImportApi, BothTemplatesImportAsTheyAre) {
  for (const std::string layout : {"row", "grid"}) {
    const std::string file = dataRoot() + "/" + layout + ".xlsx";
    okData(
        post("/export", {{"type", "product_import_template"}, {"layout", layout}, {"path", file}}));
    const auto book = testing::readXlsx(file);
    ASSERT_EQ(book.sheets.size(), 1u) << book.error;
    EXPECT_GE(book.sheets[0].rows.size(), 4u) << layout;
  }
  // The row template as the page sends it: every row good, two products, no stock note.
  const auto sheet = testing::readXlsx(dataRoot() + "/row.xlsx").sheets[0];
  const auto headers = testing::rowTexts(sheet, 0);
  Json rows = Json::array();
  for (size_t r = 1; r < sheet.rows.size(); ++r) {
    Json row = {{"line", r + 1}};
    const auto cells = testing::rowTexts(sheet, r);
    // A row's texts can be fewer than the headers, so missing cells are filled with empty text and
    // each header keeps a value.
    for (size_t c = 0; c < headers.size(); ++c)
      row[headers[c]] = c < cells.size() ? cells[c] : "";
    rows.push_back(row);
  }
  const Json data = okData(import(rows, true));
  EXPECT_EQ(data["products_created"], 2);
  EXPECT_EQ(data["products_skipped"], 0);
}

} // namespace
} // namespace cv
