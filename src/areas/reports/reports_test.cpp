/*
 * Exercises the report export from the HTTP request to the finished workbook: tests seed a
 * database, post an export, parse the xlsx that was written and compare its cells, the answer, the
 * log rows and the files left in the output folder. The fixture pins the clock first, because file
 * names and default date ranges come from it. Rows have to be seeded before the export is posted,
 * since the report is read from the same database. A shared helper turns worksheet rows into JSON
 * arrays, so expected rows can be written as plain literals. The download endpoint is called
 * through the HTTP client with a login token, and its body is parsed like a saved file.
 */
#include "base/clock.h"
#include "base/text.h"
#include "testing/api_fixture.h"
#include "testing/reports_seed.h"
#include "testing/xlsx_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace cv {
namespace {

namespace fs = std::filesystem;
using testing::ApiFixture;
using testing::okData;
using testing::readXlsx;
using testing::ReportsSeed;
using testing::XlsxBook;
using testing::XlsxCell;
using testing::XlsxSheet;

// Gives each test a pinned clock and an output folder path. The folder itself is not created here:
// tests that plant or count files create it first, while the others leave that to the export.
class ReportsApi : public ApiFixture {
protected:
  void SetUp() override {
    // This time shows up in expected values: default file names end in 20261220_103000, and a
    // sales report without dates covers the days up to 20 December. It is set before the base
    // set-up, so that anything read from the clock there agrees with it.
    clock::setFixedNow("2026-12-20 10:30:00");
    ApiFixture::SetUp();
    out_ = dataRoot() + "/out";
  }

  // Exports `type` with `filters` into `path` (below the test's output folder unless
  // absolute) and reads the workbook back.
  XlsxBook exportBook(const std::string& type, Json filters = Json::object(),
                      const std::string& name = "book.xlsx") {
    // `filters` is a copy, so the caller's case table stays as it was. A `{}` in those tables is a
    // JSON null, which turns into an object at this first assignment by key.
    filters["type"] = type;
    filters["path"] = out_ + "/" + name;
    const Json data = okData(post("/export", filters));
    // The workbook is opened at the path the answer names, so a wrong path in the answer fails the
    // test even when the file was written.
    XlsxBook book = readXlsx(data.value("path", ""));
    // An ASSERT cannot be used in a function that returns a value, so the test goes on after a
    // failed read. Callers therefore assert on the sheets before they index them.
    EXPECT_EQ(book.error, "") << type;
    return book;
  }

  std::string out_;
};

// A row as JSON, as wide as the header: texts as strings, numbers as numbers, empty cells
// (which the workbook leaves out) as "".
Json cells(const XlsxSheet& sheet, size_t row) {
  Json out = Json::array();
  // A row that is missing becomes an empty array, which fails the caller's comparison instead of
  // reading past the end. It also protects the use of rows[0] below when the sheet has no rows at
  // all.
  if (row >= sheet.rows.size()) return out;
  for (const XlsxCell& c : sheet.rows[row]) {
    // The cell's own type decides, so a number stored as text becomes "10" and does not equal an
    // expected 10. Between numbers, JSON equality goes by value: 10 and 10.0 are equal.
    if (c.type == XlsxCell::Number)
      out.push_back(c.number);
    else
      out.push_back(c.text);
  }
  // Only the end of a row is filled up. An empty cell in the middle has to arrive from the reader
  // as an entry of its own, or the later values would shift to the left.
  while (out.size() < sheet.rows[0].size())
    out.push_back("");
  return out;
}

// Reads the bytes unchanged, without newline translation. A file that cannot be opened gives an
// empty string, so comparing it with expected content fails.
std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts files and folders directly inside `dir`, without descending, so a leftover temporary file
// raises the number. It throws when `dir` does not exist.
size_t entriesIn(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A refused export must leave no trace, so two files are planted first and afterwards the log, the
// old workbook and the number of entries are checked.
TEST_F(ReportsApi, RefusesInOrderAndWritesNothing) {
  fs::create_directories(out_);
  // The stream is a temporary that closes at the end of the statement, so the content is on disk
  // before the first request.
  std::ofstream(out_ + "/plain.txt") << "a file, not a folder";
  std::ofstream(out_ + "/keep.xlsx") << "previous workbook";
  struct Case {
    const char* what;
    // Raw text rather than Json, because some cases are not valid JSON.
    std::string body;
    std::string text;
  };
  // The cases also fix the order of the checks. An empty object lacks both type and path and is
  // answered with the type's error, so the type comes first. The performance case has a usable
  // path and fails on its blank anchor, with keep.xlsx as the target that must survive. "Orders"
  // shows that type names are case-sensitive, and a path of blanks counts as none.
  const Case cases[] = {
      {"no body", "", "参数格式不正确"},
      {"not JSON", "{", "参数格式不正确"},
      {"a number for a text", R"({"type":"orders","path":"/tmp/x","session_id":3})",
       "参数格式不正确"},
      {"unknown type", R"({"type":"Orders","path":"/tmp/x"})", "不支持的导出类型"},
      {"no type, no path", R"({})", "不支持的导出类型"},
      {"blank path", R"({"type":"orders","path":"  \t"})", "请选择导出文件保存位置"},
      {"folder under a file", R"({"type":"orders","path":")" + out_ + R"(/plain.txt/sub/a.xlsx"})",
       "导出目录不可用：" + platform::fileErrorText(platform::FileError::NotADirectory)},
      {"performance without anchor",
       R"({"type":"performance","anchor":"  ","path":")" + out_ + R"(/keep.xlsx"})",
       "导出失败：请选择主播后再导出业绩单"},
  };
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/export", c.body), c.text) << c.what;
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '导出'"), 0);
  EXPECT_EQ(slurp(out_ + "/keep.xlsx"), "previous workbook");
  // These are plain.txt and keep.xlsx; a third entry would be a partial or temporary workbook.
  EXPECT_EQ(entriesIn(out_), 2u);
}

TEST_F(ReportsApi, FailedQueryAnswersWithTheDatabaseText) {
  // With its table gone the query fails, although type and path are both acceptable.
  ReportsSeed(dbPath()).exec("DROP TABLE base_supplier");
  // The text inside the brackets is the database's own message, so it differs between the engines
  // while the wording around it stays the same.
  EXPECT_FAIL(post("/export", {{"type", "suppliers"}, {"path", out_ + "/s.xlsx"}}),
              std::string("导出失败：数据库结构与当前版本不一致（") +
                  (engine() == Engine::postgresql ? "relation \"base_supplier\" does not exist"
                                                  : "no such table: base_supplier") +
                  "）");
  EXPECT_FALSE(fs::exists(out_ + "/s.xlsx"));
}

TEST_F(ReportsApi, FailedSaveLeavesNoPartialFile) {
  // The resolved target "report.xlsx" is a folder with something in it: the rename fails.
  fs::create_directories(out_ + "/report.xlsx");
  // The content lets the test tell afterwards that the folder was left alone.
  std::ofstream(out_ + "/report.xlsx/inside") << "x";
  // The requested "report" has no extension and no folder of that name exists, so it resolves to
  // "report.xlsx", which is the folder made above.
  EXPECT_FAIL(post("/export", {{"type", "suppliers"}, {"path", out_ + "/report"}}),
              "写入 Excel 文件失败：" + platform::fileErrorText(platform::FileError::IsADirectory));
  // The one entry is the folder report.xlsx itself; a temporary file left beside it would make
  // two.
  EXPECT_EQ(entriesIn(out_), 1u) << "the temporary workbook was removed";
  EXPECT_EQ(slurp(out_ + "/report.xlsx/inside"), "x");
  // The log entry belongs to a finished export, so a failed rename must not add one.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE module = '导出'"), 0);
}

TEST_F(ReportsApi, ResolvesThePath) {
  fs::create_directories(out_);
  struct Case {
    const char* what;
    std::string path;
    std::string file;
  };
  // `file` is where each `path` must end up. A folder gets the report's title and the pinned time
  // as file name, and blanks around the path are dropped. A foreign extension is kept and
  // extended, a.xls becoming a.xls.xlsx, while .XLSX is accepted in capitals. The first two cases
  // name the same file, so the second also replaces an existing workbook.
  const Case cases[] = {
      {"an existing folder", out_, out_ + "/订单列表_20261220_103000.xlsx"},
      {"an existing folder, blanks around", "  " + out_ + " ",
       out_ + "/订单列表_20261220_103000.xlsx"},
      {"no extension", out_ + "/a", out_ + "/a.xlsx"},
      {"another extension", out_ + "/a.xls", out_ + "/a.xls.xlsx"},
      {"capital extension", out_ + "/B.XLSX", out_ + "/B.XLSX"},
      {"missing folders", out_ + "/x/y/z/c.xlsx", out_ + "/x/y/z/c.xlsx"},
  };
  for (const auto& c : cases) {
    const Json data = okData(post("/export", {{"type", "orders"}, {"path", c.path}}));
    const std::string file = platform::absolutePath(c.file).value(); // "\\" on Windows
    // The whole answer is compared, so an additional member would fail as well. No orders are
    // seeded: an empty report still succeeds, with a total of 0.
    EXPECT_EQ(data,
              Json({{"path", file}, {"message", "导出成功"}, {"truncated", false}, {"total", 0}}))
        << c.what;
    const XlsxBook book = readXlsx(c.file);
    EXPECT_EQ(book.error, "") << c.what;
    ASSERT_EQ(book.sheets.size(), 1u) << c.what;
    EXPECT_EQ(book.sheets[0].name, "订单列表");
  }
#ifndef _WIN32 // Windows keeps no such modes
  // Folders created on the way get mode 755: the owner may write, the others may list and enter.
  EXPECT_EQ(fs::status(out_ + "/x/y").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  // The workbook arrives by a rename, which keeps the modes of the temporary file. Mode 644 here
  // means that other accounts can read the result.
  EXPECT_EQ(fs::status(out_ + "/x/y/z/c.xlsx").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
#endif
  const std::string file = platform::absolutePath(out_ + "/x/y/z/c.xlsx").value();
  // The loop logged an export per case, so the newest entry belongs to the last one, c.xlsx. Its
  // object_id is the resolved absolute path, not the path as requested.
  const Json log =
      sql("SELECT module, action, object_id, content FROM sys_log WHERE module = '导出' "
          "ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(log, Json::array({{{"module", "导出"},
                               {"action", "导出Excel"},
                               {"object_id", file},
                               {"content", "订单列表 已导出到 " + file}}}));
}

TEST_F(ReportsApi, ReplacesAnExistingWorkbookWhole) {
  ReportsSeed(dbPath()).shop();
  fs::create_directories(out_);
  std::ofstream(out_ + "/book.xlsx") << std::string(100000, 'x'); // longer than the workbook
  // The default name book.xlsx is the file planted above. Had the export written over it in place,
  // the tail of the longer old content would remain behind the new workbook.
  const XlsxBook book = exportBook("suppliers");
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(cells(book.sheets[0], 1),
            Json::parse(R"j(["优品供应链","王五","13800000000","服装","月结","每月5号"])j"));
  EXPECT_EQ(entriesIn(out_), 1u);
}

TEST_F(ReportsApi, HeaderIsStyledSizedAndFrozen) {
  const XlsxBook book = exportBook("products"); // no products: the header row alone
  ASSERT_EQ(book.sheets.size(), 1u);
  const XlsxSheet& sheet = book.sheets[0];
  ASSERT_EQ(sheet.rows.size(), 1u);
  const std::vector<std::string> headers = {
      "商品编码", "商品名称", "分类",   "单位", "成本价", "日常售价", "直播间售价",
      "库存数量", "预警阈值", "供应商", "状态", "备注",   "创建时间"};
  EXPECT_EQ(testing::rowTexts(sheet, 0), headers);
  // The first header cell's style is the reference: the loop holds the other cells to it, and the
  // lookups below then need to follow just this one index.
  const int style = sheet.rows[0][0].style;
  for (const auto& c : sheet.rows[0]) {
    EXPECT_EQ(c.type, XlsxCell::Text);
    EXPECT_EQ(c.style, style) << c.text;
  }
  // Columns A to M only, 16 characters wide (Excel stores the width with its cell padding).
  EXPECT_NE(
      sheet.xml.find(R"(<cols><col min="1" max="13" width="16.7109375" customWidth="1"/></cols>)"),
      std::string::npos)
      << sheet.xml;
  // ySplit="1" keeps the first row in place, and the scrolling part starts at A2.
  EXPECT_NE(sheet.xml.find(
                R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"),
            std::string::npos);

  // Follow the header cells' format to its font, fill, border and alignment.
  const std::string& styles = book.parts.at("xl/styles.xml");
  // Returns the text of the `index`-th `item`, counted from 0, inside `list`, up to its closing
  // tag. Each search starts one character after the last hit. The first step needs that too:
  // "<font" would otherwise match the start of "<fonts" and shift the count by one. The wanted
  // item must have a closing tag.
  auto nth = [&](const std::string& list, const std::string& item, int index) {
    size_t at = styles.find("<" + list);
    for (int i = 0; i <= index; ++i)
      at = styles.find("<" + item, at + 1);
    return styles.substr(at, styles.find("</" + item + ">", at) - at);
  };
  // A cell's style number is an index into cellXfs, and the entry there refers to font, fill and
  // border by their own indexes.
  const std::string xf = nth("cellXfs", "xf", style);
  auto id = [&](const char* name) {
    // Skips the name and the two characters `="`, so the rest starts with the number. For
    // fontId="1" it starts with 1, and stoi stops at the quote behind it.
    const size_t at = xf.find(std::string(name) + "=\"") + std::strlen(name) + 2;
    return std::stoi(xf.substr(at));
  };
  EXPECT_NE(xf.find(R"(<alignment horizontal="center" vertical="center"/>)"), std::string::npos)
      << xf;
  const std::string font = nth("fonts", "font", id("fontId"));
  EXPECT_NE(font.find("<b/>"), std::string::npos) << font;
  EXPECT_NE(font.find(R"(<sz val="11"/>)"), std::string::npos) << font;
  // Colours are written as alpha, red, green and blue, so the leading FF means opaque.
  EXPECT_NE(font.find(R"(<color rgb="FFFFFFFF"/>)"), std::string::npos) << font;
  const std::string fill = nth("fills", "fill", id("fillId"));
  EXPECT_NE(fill.find(R"(<patternFill patternType="solid"><fgColor rgb="FF409EFF"/>)"),
            std::string::npos)
      << fill;
  const std::string border = nth("borders", "border", id("borderId"));
  for (const char* side : {"left", "right", "top", "bottom"})
    EXPECT_NE(border.find(std::string("<") + side + R"( style="thin"><color rgb="FFDCDFE6"/>)"),
              std::string::npos)
        << side << " " << border;
}

// For every report type: sheet names, headers, the number of data rows and one row's cells.
TEST_F(ReportsApi, EveryTypeWritesItsSheets) {
  ReportsSeed(dbPath()).shop();
  // What one worksheet must hold. Besides the headers and the row count, a single row is compared
  // in full.
  struct Sheet {
    const char* name;
    Json headers;
    // Without the header row, so the sheet has one row more than this.
    size_t dataRows;
    size_t row; // 1 = the first data row
    Json cells;
  };
  struct Case {
    const char* type;
    Json filters;
    // One entry per worksheet in workbook order; performance has two, a summary and its details.
    std::vector<Sheet> sheets;
  };
  const Json december = {{"start", "2026-12-01"}, {"end", "2026-12-31"}};
  // The rows were chosen to show the arithmetic. In session_compare, 59.98 less 10 refunded is
  // 49.98 net; less 24 cost that leaves 25.98, which is 51.98 percent of the net, and 49.98 over 2
  // orders is 24.99. In sales a margin may fall below zero, here to -0.01. The performance anchor
  // is sent with blanks around it and still matches, and its empty `end` leaves the period open
  // after "至".
  const Case cases[] = {
      {"products",
       {},
       {{"商品档案",
         Json::parse(
             R"j(["商品编码","商品名称","分类","单位","成本价","日常售价","直播间售价","库存数量","预警阈值","供应商","状态","备注","创建时间"])j"),
         2, 2,
         Json::parse(
             R"j(["P001","纯棉T恤","服装","件",10,19.99,15,23,5,"优品供应链","启用","爆款","2026-12-01 08:00:00"])j")}}},
      {"skus",
       {},
       {{"SKU规格",
         Json::parse(
             R"j(["SKU编码","商品名称","商品编码","规格","成本价","售价","库存","预警阈值"])j"),
         3, 1, Json::parse(R"j(["P002-01","帆布包","P002","默认",2,5,7,0])j")}}},
      {"stock_flows",
       {},
       {{"库存流水",
         Json::parse(
             R"j(["变动时间","商品名称","SKU编码","规格","变动类型","方向","数量","变动前","变动后","来源单号","备注"])j"),
         3, 2,
         Json::parse(
             R"j(["2026-12-10 20:30:00","纯棉T恤","P001-01","红色 L","发货出库","出库",2,10,8,"CV202612100001",""])j")}}},
      {"stock_warn",
       {},
       {{"库存预警",
         Json::parse(
             R"j(["商品名称","商品编码","SKU编码","规格","当前库存","预警阈值","供应商","单位"])j"),
         1, 1, Json::parse(R"j(["纯棉T恤","P001","P001-01","红色 L",3,5,"优品供应链","件"])j")}}},
      {"suppliers",
       {},
       {{"供应商",
         Json::parse(R"j(["供应商名称","联系人","联系电话","供货商品","结算方式","结算备注"])j"), 1,
         1, Json::parse(R"j(["优品供应链","王五","13800000000","服装","月结","每月5号"])j")}}},
      {"sessions",
       {},
       {{"直播场次",
         Json::parse(
             R"j(["场次编号","直播标题","主播","平台","开播时间","下播时间","状态","订单数","成交金额","主推商品","备注"])j"),
         2, 1,
         Json::parse(
             R"j(["ZB202612100001","双十二专场","小美","抖音","2026-12-10 20:00:00","2026-12-10 23:00:00","已下播",2,59.98,"纯棉T恤","年终"])j")}}},
      {"orders",
       {},
       {{"订单列表",
         Json::parse(
             R"j(["订单号","直播场次","主播","平台","买家昵称","手机号","收货地址","商品明细","商品金额","运费","实付金额","退款金额","订单状态","样品单","快递信息","下单时间","备注"])j"),
         3, 3,
         Json::parse(
             R"j(["CV202612100001","双十二专场","小美","抖音","张三","13900000001","上海市","纯棉T恤 红色 L ×1；帆布包 默认 ×2",29.99,10,39.99,0,"已完成","否","","2026-12-10 20:30:00","加急"])j")}}},
      {"samples",
       {},
       {{"样品领用归还",
         Json::parse(
             R"j(["领用主播","商品名称","SKU编码","规格","领用数量","已归还","损耗数量","损耗金额","领用时间","预计归还时间","归还时间","状态"])j"),
         1, 1,
         Json::parse(
             R"j(["小美","纯棉T恤","P001-01","红色 L",3,1,1,10,"2026-12-05 10:00:00","2026-12-15 10:00:00","","部分归还"])j")}}},
      {"aftersales",
       {},
       {{"退换货记录",
         Json::parse(
             R"j(["订单号","买家","商品","规格","售后类型","数量","退款金额","售后原因","处理状态","是否回库","登记时间","处理时间"])j"),
         1, 1,
         Json::parse(
             R"j(["CV202612110001","李四","纯棉T恤","红色 L","退货退款",1,10,"尺码不合适","已完成","是","2026-12-12 10:00:00","2026-12-12 11:00:00"])j")}}},
      {"customers",
       {},
       {{"客户档案",
         Json::parse(
             R"j(["客户昵称","联系电话","收货地址","平台账号","标签","订单数","累计成交","最近下单时间","备注"])j"),
         2, 2,
         Json::parse(
             R"j(["张三","13900000001","上海市","zs_dy","VIP",1,39.99,"2026-12-12 08:00:00","老客"])j")}}},
      {"reconcile",
       december,
       {{"客户对账",
         Json::parse(
             R"j(["客户昵称","联系电话","订单数","下单金额","退款金额","实收金额","最近下单时间"])j"),
         2, 2, Json::parse(R"j(["李四","13900000002",1,19.99,10,9.99,"2026-12-11 09:00:00"])j")}}},
      {"sales",
       december,
       {{"销售看板", Json::parse(R"j(["统计周期","销售额","订单量","退款额","毛利"])j"), 2, 2,
         Json::parse(R"j(["2026-12-11",19.99,1,10,-0.01])j")}}},
      {"hot_products",
       {{"sortBy", "amount"}},
       {{"商品热销排行",
         Json::parse(
             R"j(["排名","商品名称","销量","销售额","成本","毛利","毛利率(%)","退货数量","退货率(%)"])j"),
         2, 1, Json::parse(R"j([1,"纯棉T恤",2,39.98,20,19.98,49.97,1,50])j")}}},
      {"session_compare",
       {},
       {{"场次营收对比",
         Json::parse(
             R"j(["直播标题","主播","平台","状态","开播时间","订单数","成交额","退款额","净销售额","成本","毛利","客单价","毛利率(%)"])j"),
         1, 1,
         Json::parse(
             R"j(["双十二专场","小美","抖音","已下播","2026-12-10 20:00:00",2,59.98,10,49.98,24,25.98,24.99,51.98])j")}}},
      {"performance",
       {{"anchor", " 小美 "}, {"start", "2026-12-01"}, {"end", ""}},
       {{"业绩汇总", Json::parse(R"j(["项目","数值"])j"), 7, 2,
         Json::parse(R"j(["统计周期","2026-12-01 至 "])j")},
        {"业绩明细",
         Json::parse(
             R"j(["订单号","下单时间","买家","实付金额","退款金额","佣金基数","佣金","订单状态"])j"),
         2, 1,
         Json::parse(
             R"j(["CV202612110001","2026-12-11 09:00:00","李四",19.99,10,9.99,1,"已发货"])j")}}},
      {"settlements",
       {},
       {{"佣金结算",
         Json::parse(
             R"j(["结算单号","主播","结算周期","结算金额","订单数","状态","结算时间","备注","作废原因"])j"),
         1, 1,
         Json::parse(
             R"j(["JS202612160001","小美","2026-12-01 至 2026-12-15",400,2,"已结算","2026-12-16 10:00:00","12月上",""])j")}}},
  };
  for (const auto& c : cases) {
    const XlsxBook book = exportBook(c.type, c.filters);
    // Stops the test on a different sheet count, because the loop below indexes both lists
    // together.
    ASSERT_EQ(book.sheets.size(), c.sheets.size()) << c.type;
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      const Sheet& want = c.sheets[i];
      const XlsxSheet& got = book.sheets[i];
      EXPECT_EQ(got.name, want.name) << c.type;
      EXPECT_EQ(cells(got, 0), want.headers) << c.type;
      EXPECT_EQ(got.rows.size(), want.dataRows + 1) << c.type << " " << want.name;
      EXPECT_EQ(cells(got, want.row), want.cells) << c.type << " " << want.name;
    }
  }
}

TEST_F(ReportsApi, PerformanceSummaryMixesTextsAndAmounts) {
  ReportsSeed(dbPath()).shop();
  const XlsxBook book = exportBook("performance", {{"anchor", "小美"}});
  ASSERT_EQ(book.sheets.size(), 2u);
  Json rows = Json::array();
  for (size_t i = 1; i < book.sheets[0].rows.size(); ++i)
    rows.push_back(cells(book.sheets[0], i));
  // The commission base leaves out freight and refunds. The order paid with 39.99 includes 10
  // freight and counts 29.99; the one of 19.99 with 10 refunded counts 9.99; together they make
  // 39.98. Without dates the period reads "全部".
  EXPECT_EQ(rows, Json::parse(
                      R"j([["主播","小美"],["统计周期","全部"],["成交订单数",2],["成交金额",59.98],
                                  ["退款金额",10],["佣金基数",39.98],["应付佣金",4]])j"));
  // The same column holds a text here and a number two rows further down: the cell type follows
  // the value, not the column.
  EXPECT_EQ(book.sheets[0].rows[1][1].type, XlsxCell::Text);
  EXPECT_EQ(book.sheets[0].rows[3][1].type, XlsxCell::Number);
}

// Filters narrow the rows: the number of data rows per filter set.
TEST_F(ReportsApi, FiltersNarrowTheRows) {
  ReportsSeed(dbPath()).shop();
  // The id is looked up in the seeded data and sent as text, since the endpoint refuses a JSON
  // number for session_id.
  const std::string session =
      std::to_string(sqlInt("SELECT id FROM live_session WHERE title = '双十二专场'"));
  struct Case {
    const char* type;
    Json filters;
    size_t rows;
  };
  // Pairs of cases mark where matching is loose and where it is strict. A keyword is trimmed and
  // matches a part of the name, while a category must be equal, so "箱包 " with its blank finds
  // nothing. `buyer` also finds phone numbers and parts of order numbers. A range with the same
  // start and end covers that whole day, including the flow at 20:30. Grouped by month, the two
  // December days of sales become one row.
  const Case cases[] = {
      {"products", {{"keyword", " T恤 "}}, 1},
      {"products", {{"keyword", "P00"}}, 2},
      {"products", {{"category", "箱包"}}, 1},
      {"products", {{"category", "箱包 "}}, 0},
      {"skus", {{"keyword", "红色"}}, 1},
      {"skus", {{"keyword", "帆布"}}, 1},
      {"stock_flows", {{"keyword", "RK001"}}, 1},
      {"stock_flows", {{"start", "2026-12-10"}, {"end", "2026-12-10"}}, 1},
      {"sessions", {{"status", "已下播"}}, 2},
      {"sessions", {{"anchor", "美"}}, 1},
      {"sessions", {{"start", "2026-12-11"}, {"end", "2026-12-19"}}, 0},
      {"orders", {{"status", "已关闭"}}, 1},
      {"orders", {{"buyer", "13900000002"}}, 1},
      {"orders", {{"buyer", "CV2026121"}}, 3},
      {"orders", {{"session_id", session}}, 3},
      {"orders", {{"session_id", "999"}}, 0},
      {"orders", {{"anchor", "小"}, {"start", "2026-12-11"}, {"end", "2026-12-11"}}, 1},
      {"samples", {{"status", "已归还"}}, 0},
      {"samples", {{"anchor", "美"}}, 1},
      {"aftersales", {{"status", "待处理"}}, 0},
      {"aftersales", {{"start", "2026-12-13"}}, 0},
      {"reconcile", {{"start", "2026-12-11"}}, 1},
      {"sales", {{"granularity", "month"}, {"start", "2026-12-01"}}, 1},
      {"sales", {}, 2}, // the last 30 days up to the pinned 20 December
      {"sales", {{"platform", "快手"}, {"start", "2026-12-01"}}, 0},
      {"session_compare", {{"start", "2026-12-11"}}, 0},
      {"settlements", {{"anchor", "美"}, {"status", "已结算"}}, 1},
      {"settlements", {{"status", "已作废"}}, 0},
  };
  for (const auto& c : cases) {
    const XlsxBook book = exportBook(c.type, c.filters);
    ASSERT_FALSE(book.sheets.empty()) << c.type;
    // One more than the expected data rows, for the header.
    EXPECT_EQ(book.sheets[0].rows.size(), c.rows + 1) << c.type << " " << c.filters.dump();
  }
}

// The answer says so: the workbook holds the newest 50000 of how many rows the filter matched.
// Each list's workbook holds the rows the list shows for the same filters, in the same order:
// the list and the workbook take their conditions from one place.
TEST_F(ReportsApi, WorkbooksHoldTheRowsOfTheirLists) {
  ReportsSeed seed(dbPath());
  seed.shop();
  // Rows that each filter below leaves out.
  const int64_t other = seed.row("live_session", {{"session_no", "ZB202612150001"},
                                                  {"title", "清仓场"},
                                                  {"anchor_name", "阿强"},
                                                  {"status", "未开播"},
                                                  {"start_time", "2026-12-15 20:00:00"}});
  seed.row("live_order", {{"order_no", "CV202612150001"},
                          {"session_id", other},
                          {"anchor_name", "阿强"},
                          {"buyer_nickname", "王五"},
                          {"status", "待发货"},
                          {"created_at", "2026-12-15 20:10:00"}});
  seed.row("sample_record", {{"anchor_name", "阿强"},
                             {"product_id", 1},
                             {"sku_id", 1},
                             {"status", "未归还"},
                             {"borrow_time", "2026-12-15 10:00:00"}});
  seed.row("commission_settle",
           {{"settle_no", "JS202612170001"}, {"anchor_name", "阿强"}, {"status", "已作废"}});
  // Registered on 14 December, two days after the seeded record, so a start of 13 December
  // separates the two.
  seed.row("after_sale", {{"order_id", sqlInt("SELECT MIN(id) FROM live_order")},
                          {"order_no", "CV202612100001"},
                          {"status", "待处理"},
                          {"created_at", "2026-12-14 10:00:00"}});
  // A SKU whose code does not hold its product's code, found by the latter.
  seed.row("base_sku", {{"product_id", sqlInt("SELECT id FROM base_product WHERE code = 'P002'")},
                        {"sku_code", "BAG-BLUE"},
                        {"spec", "蓝色"}});
  const std::string session =
      std::to_string(sqlInt("SELECT id FROM live_session WHERE session_no = 'ZB202612100001'"));
  struct Case {
    // `key` is a member that the list's JSON rows carry and whose value the workbook shows in
    // `column`. It need not be a unique number: samples are compared by their borrowing time.
    std::string list, type, key; // the list's path, the workbook's type, the list's key member
    size_t column;               // where the workbook holds that key
    // One map serves both sides, because the list's query parameters and the export's filters have
    // the same names.
    std::map<std::string, std::string> filters;
  };
  const std::vector<Case> cases = {
      {"/orders", "orders", "order_no", 0, {}},
      {"/orders", "orders", "order_no", 0, {{"status", "已发货"}}},
      {"/orders", "orders", "order_no", 0, {{"anchor", "美"}}},
      {"/orders", "orders", "order_no", 0, {{"buyer", "张三"}}},
      {"/orders", "orders", "order_no", 0, {{"session_id", session}}},
      {"/orders", "orders", "order_no", 0, {{"start", "2026-12-11"}, {"end", "2026-12-12"}}},
      {"/products", "products", "code", 0, {}},
      {"/products", "products", "code", 0, {{"keyword", "棉"}}},
      {"/products", "products", "code", 0, {{"category", "箱包"}}},
      {"/skus", "skus", "sku_code", 0, {}},
      {"/skus", "skus", "sku_code", 0, {{"keyword", "红色"}}},
      {"/skus", "skus", "sku_code", 0, {{"keyword", "P002"}}},
      {"/stock/flows", "stock_flows", "source_no", 9, {}},
      {"/stock/flows", "stock_flows", "source_no", 9, {{"keyword", "RK"}}},
      {"/stock/flows",
       "stock_flows",
       "source_no",
       9,
       {{"start", "2026-12-05"}, {"end", "2026-12-11"}}},
      {"/stock/warn", "stock_warn", "sku_code", 2, {}},
      {"/suppliers", "suppliers", "name", 0, {}},
      {"/sessions", "sessions", "session_no", 0, {}},
      {"/sessions", "sessions", "session_no", 0, {{"status", "未开播"}}},
      {"/sessions", "sessions", "session_no", 0, {{"anchor", "美"}}},
      {"/sessions", "sessions", "session_no", 0, {{"start", "2026-12-14"}, {"end", "2026-12-16"}}},
      {"/samples", "samples", "borrow_time", 8, {}},
      {"/samples", "samples", "borrow_time", 8, {{"status", "部分归还"}}},
      {"/samples", "samples", "borrow_time", 8, {{"anchor", "强"}}},
      {"/aftersales", "aftersales", "order_no", 0, {}},
      {"/aftersales", "aftersales", "order_no", 0, {{"status", "已完成"}}},
      {"/aftersales", "aftersales", "order_no", 0, {{"start", "2026-12-13"}}},
      {"/customers", "customers", "nickname", 0, {}},
      {"/customer/reconcile", "reconcile", "nickname", 0, {}},
      {"/customer/reconcile", "reconcile", "nickname", 0, {{"start", "2026-12-11"}}},
      {"/customer/reconcile", "reconcile", "nickname", 0, {{"end", "2026-12-10"}}},
      {"/commission/settlements", "settlements", "settle_no", 0, {}},
      {"/commission/settlements", "settlements", "settle_no", 0, {{"anchor", "美"}}},
      {"/commission/settlements", "settlements", "settle_no", 0, {{"status", "已作废"}}},
  };
  for (const Case& c : cases) {
    Json filters = Json::object();
    // The list is paged and the workbook is not, so a page large enough for the seeded rows is
    // requested. With more rows than that the two would differ.
    httplib::Params query{{"pageSize", "500"}};
    for (const auto& [name, value] : c.filters) {
      filters[name] = value;
      query.emplace(name, value);
    }
    SCOPED_TRACE(c.type + " " + filters.dump());
    // The helper from httplib percent-encodes the values, which the Chinese filters need in a URL.
    const Json page = okData(get(httplib::append_query_params(c.list, query)));
    std::vector<std::string> listed;
    // A text is taken without its quotes and other values as their JSON text, so that they can be
    // compared with the cells' texts.
    for (const Json& row : page["list"])
      listed.push_back(row[c.key].is_string() ? row[c.key].get<std::string>() : row[c.key].dump());
    const XlsxBook book = exportBook(c.type, filters);
    ASSERT_EQ(book.sheets.size(), 1u);
    std::vector<std::string> exported;
    for (size_t r = 1; r < book.sheets[0].rows.size(); ++r)
      exported.push_back(cells(book.sheets[0], r)[c.column].get<std::string>());
    // Two empty lists would be equal, and a filter that finds nothing would then prove nothing.
    EXPECT_FALSE(listed.empty());
    // Vectors are compared in order, so a different sorting or a repeated row fails too.
    EXPECT_EQ(exported, listed);
  }
}

TEST_F(ReportsApi, OrdersAndFlowsStopAtFiftyThousandRows) {
  ReportsSeed seed(dbPath());
  // Makes 50001 orders, one more than the workbook may hold. They share one creation time, so that
  // time alone cannot decide which row is dropped.
  seed.exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50001)
INSERT INTO live_order(order_no, total_amount, created_at)
SELECT 'CV' || i, i, '2026-12-01 00:00:00' FROM n)");
  seed.exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50001)
INSERT INTO stock_flow(qty, source_no, create_time)
SELECT i, 'RK' || i, '2026-12-01 00:00:00' FROM n)");
  for (const char* type : {"orders", "stock_flows"}) {
    const Json data = okData(post("/export", {{"type", type}, {"path", out_ + "/" + type}}));
    EXPECT_EQ(data.value("truncated", false), true) << type;
    EXPECT_EQ(data.value("total", 0), 50001) << type;
    const XlsxBook book = readXlsx(data.value("path", ""));
    ASSERT_EQ(book.sheets.size(), 1u);
    const XlsxSheet& sheet = book.sheets[0];
    // 50000 data rows and the header.
    EXPECT_EQ(sheet.rows.size(), 50001u) << type;
    const size_t col = std::string(type) == "orders" ? 0 : 9;
    // The row inserted last comes first and number 2 stands at the end, so it is the oldest row,
    // number 1, that was left out.
    EXPECT_EQ(sheet.rows[1][col].text, std::string(type) == "orders" ? "CV50001" : "RK50001");
    EXPECT_EQ(sheet.rows[50000][col].text, std::string(type) == "orders" ? "CV2" : "RK2");
  }
  // The total counts the filter's rows, not every row.
  seed.exec("UPDATE live_order SET status = '已关闭' WHERE id <= 50000");
  EXPECT_EQ(okData(post("/export", {{"type", "orders"}, {"status", "已关闭"}, {"path", out_}})),
            Json({{"path", platform::absolutePath(out_ + "/订单列表_20261220_103000.xlsx").value()},
                  {"message", "导出成功"},
                  {"truncated", false},
                  {"total", 50000}}));
  // The body of a download is the workbook itself, so the total and the truncation travel in
  // response headers. The keyword matches every seeded flow.
  const auto downloaded =
      client().Post("/api/export/download", {{"X-Token", login("admin", "580917")}},
                    R"({"type":"stock_flows","keyword":"RK"})", "application/json");
  // The client's result is empty when the request itself failed, and must not be dereferenced
  // then.
  ASSERT_TRUE(downloaded);
  EXPECT_EQ(downloaded->get_header_value("X-Export-Total"), "50001");
  EXPECT_EQ(downloaded->get_header_value("X-Export-Truncated"), "1");
}

TEST_F(ReportsApi, HotProductsListsEveryProductWithRoundedRates) {
  ReportsSeed seed(dbPath());
  const int64_t order =
      seed.row("live_order",
               {{"order_no", "CV1"}, {"status", "已发货"}, {"created_at", "2026-12-10 10:00:00"}});
  struct Product {
    const char* code;
    const char* name;
    // `amount` and `costPrice` are in cents; the cost price is per piece, while the amount is for
    // the whole line.
    int64_t qty, amount, costPrice;
  };
  for (const Product& p : {Product{"A", "甲", 4, 300, 50}, Product{"B", "乙", 5, 600, 40},
                           Product{"C", "丙", 2, 300, 200}}) {
    const int64_t product = seed.row("base_product", {{"code", p.code}, {"name", p.name}});
    seed.row("live_order_item", {{"order_id", order},
                                 {"product_id", product},
                                 {"product_name", p.name},
                                 {"qty", p.qty},
                                 {"amount", p.amount},
                                 {"cost_price", p.costPrice}});
  }
  // Adds a hundred more products, so that a ranking cut at some top number would show. Their ids
  // start at 1001, away from the three above.
  seed.exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
INSERT INTO live_order_item(order_id, product_id, product_name, qty, amount)
SELECT )" + std::to_string(order) +
            R"(, 1000 + i, '商品' || i, 1, 0 FROM n)");
  const XlsxBook book = exportBook("hot_products");
  ASSERT_EQ(book.sheets.size(), 1u);
  const XlsxSheet& sheet = book.sheets[0];
  ASSERT_EQ(sheet.rows.size(), 104u);
  // 乙 sold 5 pieces for 6.00 at a cost of 5 × 0.40 = 2.00, which leaves 4.00, and 4 / 6 gives
  // 66.67 percent.
  EXPECT_EQ(cells(sheet, 1), Json::parse(R"j([1,"乙",5,6,2,4,66.67,0,0])j"));
  EXPECT_EQ(cells(sheet, 2), Json::parse(R"j([2,"甲",4,3,2,1,33.33,0,0])j"));
  // 丙 is sold below cost: 3.00 less 2 × 2.00 is -1.00. The negative rate rounds to -33.33, as
  // floor(-3333.33 + 0.5) is -3333. It has the same amount as 甲 but fewer pieces, 2 against 4, and
  // stands below it.
  EXPECT_EQ(cells(sheet, 3), Json::parse(R"j([3,"丙",2,3,4,-1,-33.33,0,0])j"));
  // The three products and the hundred others are all ranked, down to place 103 in the last row.
  EXPECT_EQ(sheet.rows[103][0].number, 103);
}

TEST_F(ReportsApi, ATextLongerThanACellIsCutAtACharacter) {
  // 40000 characters of three bytes each in UTF-8, so a limit counted in bytes would give a
  // different length from one counted in characters.
  std::string nickname;
  for (int i = 0; i < 40000; ++i)
    nickname += "买";
  ReportsSeed(dbPath()).exec("INSERT INTO live_order(order_no, buyer_nickname, created_at) "
                             "VALUES('CV1', '" +
                             nickname + "', '2026-12-01 00:00:00')");
  const XlsxBook book = exportBook("orders", Json::object(), "long.xlsx");
  ASSERT_EQ(book.sheets.size(), 1u);
  ASSERT_EQ(book.sheets[0].rows.size(), 2u);
  size_t longest = 0;
  // Looks at the whole row instead of a fixed column; the nickname is by far the longest value in
  // it.
  for (const auto& cell : book.sheets[0].rows[1])
    longest = std::max(longest, utf8Length(cell.text));
  EXPECT_EQ(longest, 32767u);
}

// Outside the window: the workbook answered as a download, named for the report and the time.
TEST_F(ReportsApi, ADownloadedWorkbookIsTheReport) {
  ReportsSeed seed(dbPath());
  seed.exec("INSERT INTO base_supplier(name, contact) VALUES('甲供应商', '王五')");
  const std::string token = login("admin", "580917");
  const auto res = client().Post("/api/export/download", {{"X-Token", token}},
                                 R"({"type":"suppliers"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The name is sent twice: in plain ASCII, and in UTF-8 for clients that read filename*. The
  // ASCII form has an underscore for each byte of the three Chinese characters, nine in all,
  // followed by the underscore that belongs to the name.
  EXPECT_EQ(res->get_header_value("Content-Type"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  // The client library decodes the percent-encoding of header values again (the browser tests
  // read the name as a browser does).
  EXPECT_EQ(res->get_header_value("Content-Disposition"),
            "attachment; filename=\"__________20261220_103000.xlsx\"; filename*=UTF-8''"
            "供应商_20261220_103000.xlsx");
  const std::string file = dataRoot() + "/downloaded.xlsx";
  // Binary mode keeps the zip bytes unchanged, and the temporary stream is closed before the file
  // is read back.
  std::ofstream(file, std::ios::binary) << res->body;
  const XlsxBook book = readXlsx(file);
  ASSERT_EQ(book.error, "");
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(cells(book.sheets[0], 1)[0], "甲供应商");
  // The complete result is compared, so the download must have logged exactly one entry. It holds
  // the file name, as there is no path on the server to record.
  EXPECT_EQ(sql("SELECT object_id, content FROM sys_log WHERE module = '导出'"),
            Json::array({{{"object_id", "供应商_20261220_103000.xlsx"},
                          {"content", "供应商 已导出为下载文件 供应商_20261220_103000.xlsx"}}}));

  // A refusal is an envelope, as for every endpoint.
  const auto refused = client().Post("/api/export/download", {{"X-Token", token}},
                                     R"({"type":"nonsense"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_FAIL(Json::parse(refused->body), "不支持的导出类型");
}

} // namespace
} // namespace cv
