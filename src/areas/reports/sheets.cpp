// The report types: their titles, sheet names and columns. The rows come from the
// areas that own the lists: each exports exactly the cells of its sheet in column order (money
// in cents), so a result row goes into the workbook as it comes.
#include "areas/aftersales/aftersales.h"
#include "areas/commission/commission.h"
#include "areas/customers/customers.h"
#include "areas/orders/orders.h"
#include "areas/products/products.h"
#include "areas/profit/profit.h"
#include "areas/reports/reports.h"
#include "areas/samples/samples.h"
#include "areas/sessions/sessions.h"
#include "areas/shipping/shipping.h"
#include "areas/skus/skus.h"
#include "areas/stats/stats.h"
#include "areas/stock/stock.h"
#include "areas/stockcount/stockcount.h"
#include "areas/suppliers/suppliers.h"
#include "auth/cost_filter.h"
#include "auth/rights.h"
#include "base/text.h"
#include "common/query_builder.h"
#include "common/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace cv::reports {
namespace {

// Turns a report type and its filters into named sheets: a table maps the type to a builder, the
// builder fetches rows and pairs them with column headers, and a list of sheets comes back. Many
// builders go through areaSheet, which runs a row callback on one connection; others fetch keyed
// rows and pick the cells by name. Headers and cells are matched by position alone, so moving a
// column means moving its cell too. Amounts stay in cents under columns marked M until the
// workbook writer divides them by 100. The right to export, the removal of cost columns and the
// row extent are separate calls around the build.
constexpr CellKind M = CellKind::Money;

using Columns = std::vector<exportColumn>;

// One sheet of the rows an area exports, read on one connection; rows that stop at the row
// limit bring the number they stand for.
template <typename Rows>
Result<std::vector<exportSheet>> areaSheet(Handler& h, std::string name, Columns columns,
                                           Rows rows) {
  exportSheet sheet{std::move(name), std::move(columns)};
  {
    // The connection lives only in this block, so it is given up before the sheet is packed into
    // the result.
    Conn c = h.DB.DB();
    auto read = CV_TRY(rows(c));
    // The callback's return type picks the branch at compile time. A limitedRows result carries
    // the number of matching rows as well, which extentOf later compares with the rows held.
    if constexpr (std::is_same_v<decltype(read), limitedRows>) {
      sheet.Rows = std::move(read.rows);
      sheet.Matched = read.total;
    } else {
      // Matched is left untouched here; extentOf reads a negative value as "the rows held are all
      // there are".
      sheet.Rows = std::move(read);
    }
  }
  std::vector<exportSheet> sheets;
  // push_back moves the sheet in. A braced vector initializer would copy it, rows included,
  // because initializer list elements are const.
  sheets.push_back(std::move(sheet));
  return sheets;
}

Result<std::vector<exportSheet>> productsSheet(Handler& h, const exportReq& req) {
  return areaSheet(h, "商品档案",
                   {{"商品编码"},
                    {"商品名称"},
                    {"分类"},
                    {"单位"},
                    {"成本价", M},
                    {"日常售价", M},
                    {"直播间售价", M},
                    {"库存数量"},
                    {"预警阈值"},
                    {"供应商"},
                    {"状态"},
                    {"备注"},
                    {"创建时间"}},
                   [&](Conn& c) {
                     // The lambda captures by reference, which holds because areaSheet calls it
                     // before returning, while req is still alive. The same goes for the other row
                     // callbacks.
                     return products::exportRows(
                         c, {.keyword = req.keyword, .category = req.category});
                   });
}

Result<std::vector<exportSheet>> skusSheet(Handler& h, const exportReq& req) {
  return areaSheet(h, "SKU规格",
                   {{"SKU编码"},
                    {"商品名称"},
                    {"商品编码"},
                    {"规格"},
                    {"成本价", M},
                    {"售价", M},
                    {"库存"},
                    {"预警阈值"}},
                   [&](Conn& c) { return skus::exportRows(c, {.keyword = req.keyword}); });
}

Result<std::vector<exportSheet>> stockFlowsSheet(Handler& h, const exportReq& req) {
  // The range is worked out before areaSheet is called, so the callback sees the adjusted start
  // and end rather than the raw request fields.
  const auto [start, end] = stats::emptyRange(req.start, req.end);
  return areaSheet(h, "库存流水",
                   {{"变动时间"},
                    {"商品名称"},
                    {"SKU编码"},
                    {"规格"},
                    {"变动类型"},
                    {"方向"},
                    {"数量"},
                    {"变动前"},
                    {"变动后"},
                    {"来源单号"},
                    {"备注"}},
                   [&](Conn& c) {
                     return stock::exportFlowRows(
                         c, {.keyword = req.keyword, .start = start, .end = end});
                   });
}

// The request is ignored and the filter is empty, so keyword or dates sent with this type have no
// effect.
Result<std::vector<exportSheet>> stockWarnSheet(Handler& h, const exportReq&) {
  return areaSheet(h, "库存预警",
                   {{"商品名称"},
                    {"商品编码"},
                    {"SKU编码"},
                    {"规格"},
                    {"当前库存"},
                    {"预警阈值"},
                    {"供应商"},
                    {"单位"}},
                   [&](Conn& c) { return stock::exportWarnRows(c, {}); });
}

Result<std::vector<exportSheet>> suppliersSheet(Handler& h, const exportReq&) {
  return areaSheet(
      h, "供应商",
      {{"供应商名称"}, {"联系人"}, {"联系电话"}, {"供货商品"}, {"结算方式"}, {"结算备注"}},
      [&](Conn& c) { return suppliers::exportRows(c, {}); });
}

Result<std::vector<exportSheet>> sessionsSheet(Handler& h, const exportReq& req) {
  const auto [start, end] = stats::emptyRange(req.start, req.end);
  return areaSheet(h, "直播场次",
                   {{"场次编号"},
                    {"直播标题"},
                    {"主播"},
                    {"平台"},
                    {"开播时间"},
                    {"下播时间"},
                    {"状态"},
                    {"订单数"},
                    {"成交金额", M},
                    {"主推商品"},
                    {"备注"}},
                   [&](Conn& c) {
                     return sessions::exportRows(
                         c,
                         {.status = req.status, .anchor = req.anchor, .start = start, .end = end});
                   });
}

// profit::exportRows takes the handler instead of a connection, so this builder cannot use
// areaSheet and opens no connection of its own. The dates are handed over as sent, without
// emptyRange.
Result<std::vector<exportSheet>> sessionProfitSheet(Handler& h, const exportReq& req) {
  exportSheet sheet{"场次利润",
                    {{"场次编号"},
                     {"直播标题"},
                     {"主播"},
                     {"平台"},
                     {"开播时间"},
                     {"销售额", M},
                     {"退款", M},
                     {"净销售额", M},
                     {"商品成本", M},
                     {"主播佣金", M},
                     {"平台费", M},
                     {"运费成本", M},
                     {"样品损耗", M},
                     {"场次费用", M},
                     {"利润", M},
                     {"利润率(%)"},
                     {"状态"}}};
  sheet.Rows = CV_TRY(profit::exportRows(h, {req.start, req.end, req.anchor, req.platform}));
  return std::vector<exportSheet>{std::move(sheet)};
}

Result<std::vector<exportSheet>> ordersSheet(Handler& h, const exportReq& req) {
  const auto [start, end] = stats::emptyRange(req.start, req.end);
  // Designated initializers must follow the order in which listFilter declares its fields; a field
  // added in the wrong place does not compile.
  const orders::listFilter filter{.session_id = req.session_id,
                                  .anchor = req.anchor,
                                  .buyer = req.buyer,
                                  .status = req.status,
                                  .start = start,
                                  .end = end};
  return areaSheet(h, "订单列表",
                   {{"订单号"},
                    {"直播场次"},
                    {"主播"},
                    {"平台"},
                    {"买家昵称"},
                    {"手机号"},
                    {"收货地址"},
                    {"商品明细"},
                    {"商品金额", M},
                    {"运费", M},
                    {"实付金额", M},
                    {"退款金额", M},
                    {"订单状态"},
                    {"样品单"},
                    {"快递信息"},
                    {"下单时间"},
                    {"备注"}},
                   [&](Conn& c) { return orders::exportRows(c, filter); });
}

Result<std::vector<exportSheet>> samplesSheet(Handler& h, const exportReq& req) {
  return areaSheet(h, "样品领用归还",
                   {{"领用主播"},
                    {"商品名称"},
                    {"SKU编码"},
                    {"规格"},
                    {"领用数量"},
                    {"已归还"},
                    {"损耗数量"},
                    {"损耗金额", M},
                    {"领用时间"},
                    {"预计归还时间"},
                    {"归还时间"},
                    {"状态"}},
                   [&](Conn& c) {
                     return samples::exportRows(c, {.status = req.status, .anchor = req.anchor});
                   });
}

Result<std::vector<exportSheet>> afterSalesSheet(Handler& h, const exportReq& req) {
  const auto [start, end] = stats::emptyRange(req.start, req.end);
  return areaSheet(h, "退换货记录",
                   {{"订单号"},
                    {"买家"},
                    {"商品"},
                    {"规格"},
                    {"售后类型"},
                    {"数量"},
                    {"退款金额", M},
                    {"售后原因"},
                    {"处理状态"},
                    {"是否回库"},
                    {"登记时间"},
                    {"处理时间"}},
                   [&](Conn& c) {
                     return aftersales::exportRows(
                         c, {.status = req.status, .start = start, .end = end});
                   });
}

// No request field narrows this list. The reconcile sheet is the customer report that takes a date
// range.
Result<std::vector<exportSheet>> customersSheet(Handler& h, const exportReq&) {
  return areaSheet(h, "客户档案",
                   {{"客户昵称"},
                    {"联系电话"},
                    {"收货地址"},
                    {"平台账号"},
                    {"标签"},
                    {"订单数"},
                    {"累计成交", M},
                    {"最近下单时间"},
                    {"备注"}},
                   [&](Conn& c) { return customers::exportRows(c, {}); });
}

Result<std::vector<exportSheet>> reconcileSheet(Handler& h, const exportReq& req) {
  const auto [start, end] = stats::emptyRange(req.start, req.end);
  return areaSheet(
      h, "客户对账",
      {{"客户昵称"},
       {"联系电话"},
       {"订单数"},
       {"下单金额", M},
       {"退款金额", M},
       {"实收金额", M},
       {"最近下单时间"}},
      [&](Conn& c) { return customers::exportReconcileRows(c, {.start = start, .end = end}); });
}

// The sales board's buckets over its default window (the last 30 days), without totals.
Result<std::vector<exportSheet>> salesSheet(Handler& h, const exportReq& req) {
  const auto [start, end] = defaultRange(req.start, req.end);
  // An empty granularity means daily buckets; other values go to salesBuckets unchanged.
  const std::string granularity = req.granularity.empty() ? "day" : req.granularity;
  Json buckets;
  {
    Conn c = h.DB.DB();
    buckets = CV_TRY(stats::salesBuckets(c, start, end, granularity, req.platform));
  }
  exportSheet sheet{"销售看板",
                    {{"统计周期"}, {"销售额", M}, {"订单量"}, {"退款额", M}, {"毛利", M}}};
  // Cells are picked by key in the order of the headers above. at() throws on a missing key, so a
  // renamed field in the buckets stops the export instead of shifting the columns.
  for (const auto& b : buckets)
    sheet.Rows.push_back(
        {b.at("label"), b.at("sales"), b.at("orders"), b.at("refund"), b.at("profit")});
  return std::vector<exportSheet>{std::move(sheet)};
}

// Every product of the hot-product ranking (no row limit), rates rounded for the sheet.
Result<std::vector<exportSheet>> hotProductsSheet(Handler& h, const exportReq& req) {
  const auto [start, end] = stats::emptyRange(req.start, req.end);
  Json products;
  {
    Conn c = h.DB.DB();
    // The -1 lifts the row limit. The order of the returned rows matters, since the rank below is
    // just their position.
    products = CV_TRY(stats::hotProductRows(c, start, end, req.sortBy, -1));
  }
  exportSheet sheet{"商品热销排行",
                    {{"排名"},
                     {"商品名称"},
                     {"销量"},
                     {"销售额", M},
                     {"成本", M},
                     {"毛利", M},
                     {"毛利率(%)"},
                     {"退货数量"},
                     {"退货率(%)"}}};
  // Ranks are counted here from 1 and are not read from the rows. Equal products still get
  // different ranks, for example 1, 2, 3.
  int64_t rank = 0;
  for (const auto& p : products)
    sheet.Rows.push_back({++rank, p.at("product_name"), p.at("qty"), p.at("amount"), p.at("cost"),
                          p.at("gross"), r2(toFloat(p.at("gross_rate"))), p.at("return_qty"),
                          r2(toFloat(p.at("return_rate")))});
  return std::vector<exportSheet>{std::move(sheet)};
}

// The session comparison over every platform and without a row limit.
Result<std::vector<exportSheet>> sessionCompareSheet(Handler& h, const exportReq& req) {
  const auto [start, end] = stats::emptyRange(req.start, req.end);
  Json sessions;
  {
    Conn c = h.DB.DB();
    // The empty platform and the -1 are fixed, so a platform in the request does not narrow this
    // sheet.
    sessions = CV_TRY(stats::sessionCompareRows(c, start, end, "", -1));
  }
  exportSheet sheet{"场次营收对比",
                    {{"直播标题"},
                     {"主播"},
                     {"平台"},
                     {"状态"},
                     {"开播时间"},
                     {"订单数"},
                     {"成交额", M},
                     {"退款额", M},
                     {"净销售额", M},
                     {"成本", M},
                     {"毛利", M},
                     {"客单价", M},
                     {"毛利率(%)"}}};
  // avg_amount sits under an M column and therefore stays in cents, while gross_rate is a
  // percentage and is rounded by r2 instead.
  for (const auto& s : sessions)
    sheet.Rows.push_back({s.at("title"), s.at("anchor_name"), s.at("platform"), s.at("status"),
                          s.at("start_time"), s.at("order_count"), s.at("sales"), s.at("refund"),
                          s.at("net_amount"), s.at("cost"), s.at("gross_profit"),
                          s.at("avg_amount"), r2(toFloat(s.at("gross_rate")))});
  return std::vector<exportSheet>{std::move(sheet)};
}

// "2026-12-01 至 2026-12-15", or "全部" without dates.
std::string periodText(const std::string& start, const std::string& end) {
  // Dates made only of blanks count as absent. If just one is given, the separator stays and the
  // other side is left empty.
  if (trimmed(start).empty() && trimmed(end).empty()) return "全部";
  return start + " 至 " + end;
}

// An anchor's performance statement: the summary, then one row per order.
Result<std::vector<exportSheet>> performanceSheets(Handler& h, const exportReq& req) {
  // The trimmed name is used for the check, the calculation and the printed summary, so stray
  // spaces around it do not matter.
  const std::string anchor = trimmed(req.anchor);
  if (anchor.empty()) return fail("请选择主播后再导出业绩单");
  // Summary and details come from one calculation, so the two sheets describe the same set of
  // orders. The dates go in as sent, the same strings that periodText prints.
  auto perf = CV_TRY(commission::computePerformance(h, anchor, req.start, req.end, Source::kept));
  const Json& s = perf.summary;
  exportSheet summary{"业绩汇总", {{"项目"}, {"数值"}}};
  // Json::array is needed here: a plain braced list of pairs that each start with a string would
  // become a JSON object, not a list of two-cell rows. The value column mixes text, counts and
  // amounts, so it cannot be marked M. The amounts are converted here instead: 12345 cents becomes
  // 123.45.
  summary.Rows = Json::array({
      {"主播", anchor},
      {"统计周期", periodText(req.start, req.end)},
      {"成交订单数", toInt(s.at("order_count"))},
      {"成交金额", money(toInt(s.at("sales_amount")))},
      {"退款金额", money(toInt(s.at("refund_amount")))},
      {"佣金基数", money(toInt(s.at("base_amount")))},
      {"应付佣金", money(toInt(s.at("commission")))},
  });
  exportSheet details{"业绩明细",
                      {{"订单号"},
                       {"下单时间"},
                       {"买家"},
                       {"实付金额", M},
                       {"退款金额", M},
                       {"佣金基数", M},
                       {"佣金", M},
                       {"订单状态"}}};
  // Unlike the summary, these amounts stay in cents, because their columns are marked M and the
  // writer divides them. Calling money() here as well would divide twice.
  for (const auto& d : perf.details)
    details.Rows.push_back({d.at("order_no"), d.at("created_at"), d.at("buyer_nickname"),
                            d.at("total_amount"), d.at("refund_amount"), d.at("base_amount"),
                            d.at("commission"), d.at("status")});
  std::vector<exportSheet> sheets;
  sheets.push_back(std::move(summary));
  sheets.push_back(std::move(details));
  return sheets;
}

// Only the anchor and the status filter this list; the request's dates are not passed on.
Result<std::vector<exportSheet>> settlementsSheet(Handler& h, const exportReq& req) {
  return areaSheet(h, "佣金结算",
                   {{"结算单号"},
                    {"主播"},
                    {"结算周期"},
                    {"结算金额", M},
                    {"订单数"},
                    {"状态"},
                    {"结算时间"},
                    {"备注"},
                    {"作废原因"}},
                   [&](Conn& c) {
                     return commission::exportSettlementRows(
                         c, {.anchor = req.anchor, .status = req.status});
                   });
}

// The two packing workbooks: the rows come from the shipping area, the sheets only name them.
Result<std::vector<exportSheet>> packingSheet(std::string name, Columns columns, Json rows) {
  std::vector<exportSheet> sheets;
  sheets.push_back({std::move(name), std::move(columns), std::move(rows)});
  return sheets;
}

// Both packing workbooks share this filter, so the same request selects by the same fields for the
// labels and the pick list. The values are positional and must follow the field order of
// packingSheetFilter; swapped neighbours of the same type, such as start and end, would still
// compile.
shipping::packingSheetFilter packingFilter(const exportReq& req) {
  return {req.session_id, req.buyer, req.start, req.end, req.overdue};
}

Result<std::vector<exportSheet>> shipSheet(Handler& h, const exportReq& req) {
  // The rows are fetched while the arguments are evaluated, so a failure there returns from this
  // function before any sheet exists.
  return packingSheet("待发货面单",
                      {{"订单号"},
                       {"收件人"},
                       {"手机号"},
                       {"收货地址"},
                       {"商品明细"},
                       {"件数"},
                       {"快递公司"},
                       {"快递单号"}},
                      CV_TRY(shipping::shipSheetRows(h, packingFilter(req))));
}

Result<std::vector<exportSheet>> pickListSheet(Handler& h, const exportReq& req) {
  return packingSheet("拣货单",
                      {{"商品名称"}, {"规格"}, {"SKU编码"}, {"数量"}, {"订单数"}, {"当前库存"}},
                      CV_TRY(shipping::pickListRows(h, packingFilter(req))));
}

// The uploaded rows of an import as the sheet had them, with the reason of each bad row in a
// last column and each bad cell marked, so that the merchant mends them in place.
Result<std::vector<exportSheet>> importErrorsSheet(Handler& h, const exportReq& req) {
  // Both size checks come before checkImport, so an empty or oversized upload is refused without
  // checking its rows.
  if (req.rows.empty()) return fail("请选择要导入的数据");
  // The message spells out its own copy of the limit and has to change together with
  // kMaxImportRows.
  if (req.rows.size() > products::kMaxImportRows) return fail("一次最多导入 20000 行");
  // Verdicts are read below by row index, so checkImport must return one for each row, in the
  // order of req.rows.
  const auto verdicts = CV_TRY(products::checkImport(h, req.rows));
  std::vector<std::string> headers;
  // The uploaded column order comes first, and a repeated header is kept once. Headers have to be
  // unique because cells are looked up by header, and a duplicate would show the same value twice.
  for (const auto& header : req.columns)
    if (std::find(headers.begin(), headers.end(), header) == headers.end())
      headers.push_back(header);
  // A second pass picks up headers that occur in a row but not in req.columns, so no uploaded cell
  // is lost. They go after the known ones, in the order they are met.
  for (const auto& row : req.rows)
    for (const auto& [header, value] : row.cells.items())
      if (std::find(headers.begin(), headers.end(), header) == headers.end())
        headers.push_back(header);
  exportSheet sheet{"导入错误标注", {}};
  // These columns are not marked M: the cells are the merchant's own input, and a money column
  // would treat them as cents and divide them by 100.
  for (const auto& header : headers)
    sheet.Columns.push_back({header});
  sheet.Columns.push_back({"错误原因"});
  // i is the zero-based data row, not the sheet row. The writer allows for the header row when it
  // compares marks.
  for (size_t i = 0; i < req.rows.size(); ++i) {
    Json cells = Json::array();
    for (size_t c = 0; c < headers.size(); ++c) {
      const auto it = req.rows[i].cells.find(headers[c]);
      // A header the row lacks gives an empty text, so each row keeps the full width and its
      // reason lands in the last column.
      cells.push_back(it == req.rows[i].cells.end() ? Json("") : *it);
      // Marks are added row by row, as the writer needs: it walks them with a single forward
      // iterator and would miss one that came out of order. If the verdict names a column outside
      // the headers, nothing is marked but the reason is still written.
      if (!verdicts[i].ok && verdicts[i].column == headers[c]) sheet.MarkedCells.push_back({i, c});
    }
    cells.push_back(verdicts[i].ok ? "" : verdicts[i].reason);
    sheet.Rows.push_back(std::move(cells));
  }
  std::vector<exportSheet> sheets;
  sheets.push_back(std::move(sheet));
  return sheets;
}

// The template depends only on the layout, so the handler is unused and no connection is taken.
Result<std::vector<exportSheet>> importTemplateSheet(Handler&, const exportReq& req) {
  const products::importTemplate t = products::importTemplateOf(req.layout);
  // Only "grid" gets the first sheet name; any other layout, an empty one included, gets the
  // second. The columns start empty and are filled from the template's headers below.
  exportSheet sheet{req.layout == "grid" ? "尺码横排" : "按SKU逐行", {}, t.rows};
  for (const auto& header : t.headers)
    sheet.Columns.push_back({header});
  std::vector<exportSheet> sheets;
  sheets.push_back(std::move(sheet));
  return sheets;
}

// An id that is missing or not a whole number from 1 upwards becomes 0, which lies outside the
// accepted range and so cannot be mistaken for an id that was sent.
int64_t countIdOf(const exportReq& req) {
  return wholeNumberIn(req.count_id, 1, std::numeric_limits<int64_t>::max()).value_or(0);
}

// The count id is the only request field used. It is parsed inside the callback, and an unusable
// one reaches stockcount as 0.
Result<std::vector<exportSheet>> stockCountSheet(Handler& h, const exportReq& req) {
  return areaSheet(h, "盘点表",
                   {{"商品名称"}, {"商品编码"}, {"SKU编码"}, {"规格"}, {"账面库存"}, {"实盘数量"}},
                   [&](Conn& c) { return stockcount::exportSheetRows(c, countIdOf(req)); });
}

Result<std::vector<exportSheet>> stockCountResultSheet(Handler& h, const exportReq& req) {
  return areaSheet(h, "盘点结果",
                   {{"商品名称"},
                    {"SKU编码"},
                    {"规格"},
                    {"账面库存"},
                    {"期间变动"},
                    {"实盘数量"},
                    {"差异"},
                    {"成本价", M},
                    {"差异成本金额", M}},
                   [&](Conn& c) { return stockcount::exportResultRows(c, countIdOf(req)); });
}

// One exportable report. A new one needs a builder with exactly this signature and one row in the
// table below; the lookup, title, right and build then follow from that row.
struct reportType {
  // The key sent as the request's type, compared exactly and with case.
  const char* type;
  // The title of the whole report, kept apart from the sheet names, which the builders set. The
  // two can differ, as for session_compare, and performance has two sheets under one title.
  const char* title;
  Result<std::vector<exportSheet>> (*build)(Handler&, const exportReq&);
  // The right of the screens whose lists the report holds.
  auth::Right right;
};

using enum auth::Right;
// Money here is the right brought in by the using enum, not the cell kind, which this file writes
// as M. Keys must be unique, since findType stops at the first match, and the order of the rows is
// the order exportTypes returns.
const reportType kReportTypes[] = {
    {"products", "商品档案", productsSheet, Read},
    {"skus", "SKU规格", skusSheet, Read},
    {"stock_flows", "库存流水", stockFlowsSheet, Read},
    {"stock_warn", "库存预警", stockWarnSheet, Read},
    {"suppliers", "供应商", suppliersSheet, Read},
    {"sessions", "直播场次", sessionsSheet, Read},
    {"orders", "订单列表", ordersSheet, Read},
    {"samples", "样品领用归还", samplesSheet, Read},
    {"aftersales", "退换货记录", afterSalesSheet, Read},
    {"customers", "客户档案", customersSheet, Read},
    {"reconcile", "客户对账", reconcileSheet, Money},
    {"sales", "销售看板", salesSheet, Money},
    {"hot_products", "商品热销排行", hotProductsSheet, Money},
    {"session_compare", "直播场次营收对比", sessionCompareSheet, Money},
    {"session_profit", "场次利润", sessionProfitSheet, Costs},
    {"performance", "主播业绩单", performanceSheets, Money},
    {"settlements", "佣金结算记录", settlementsSheet, Money},
    {"ship_sheet", "待发货面单", shipSheet, Read},
    {"picklist", "拣货单", pickListSheet, Read},
    {"product_import_errors", "商品导入错误标注", importErrorsSheet, Catalogue},
    {"product_import_template", "商品导入模板", importTemplateSheet, Catalogue},
    {"stockcount", "盘点表", stockCountSheet, Read},
    {"stockcount_result", "盘点结果", stockCountResultSheet, Read},
};

// Returns a pointer into the static table, so it stays valid and is not to be freed. An unknown
// type gives null, which each caller checks before use.
const reportType* findType(const std::string& type) {
  for (const auto& t : kReportTypes)
    if (type == t.type) return &t;
  return nullptr;
}

} // namespace

// Sums up a whole workbook for the caller. The total is that of the largest sheet, not a sum: 7
// summary rows and 120 detail rows give 120, so summary lines are not counted as records.
exportExtent extentOf(const std::vector<exportSheet>& sheets) {
  exportExtent extent;
  for (const auto& sheet : sheets) {
    const auto held = static_cast<int64_t>(sheet.Rows.size());
    // A negative Matched means the builder set no count, so the rows held stand for everything
    // that matched.
    const int64_t matched = sheet.Matched < 0 ? held : sheet.Matched;
    extent.total = std::max(extent.total, matched);
    // One cut sheet marks the whole export as truncated. With 5000 rows held out of 8000 matched,
    // the total is 8000 and truncated is true.
    extent.truncated = extent.truncated || matched > held;
  }
  return extent;
}

// Rounds to two decimals, with halves going up: 12.346 becomes 1234.6, then 1235.1, floored to
// 1235, giving 12.35. Negative halves also go up, so -0.125 gives -0.12 where std::round would
// lead to -0.13.
double r2(double rate) {
  return std::floor(rate * 100 + 0.5) / 100;
}

std::vector<std::string> exportTypes() {
  std::vector<std::string> types;
  for (const auto& t : kReportTypes)
    types.emplace_back(t.type);
  return types;
}

// Null tells the caller that the type is unknown. The text is a literal from the table and needs
// no copy.
const char* exportTitle(const std::string& type) {
  const reportType* t = findType(type);
  return t ? t->title : nullptr;
}

// An unknown type is refused for every role, because the null check comes before the right is
// looked up.
bool mayExport(const std::string& type, std::string_view role) {
  const reportType* t = findType(type);
  return t && auth::roleHas(role, t->right);
}

// Changes the sheets in place and has to run before they are written. A column and its cells must
// go together, since the writer pairs them by position; dropping only one would put values under
// the wrong headers.
void dropCostColumns(std::vector<exportSheet>& sheets) {
  for (auto& sheet : sheets) {
    // The flags are taken before any column is erased, because the rows still have the old
    // positions. With flags {no, yes, no}, the row [a, b, c] becomes [a, c].
    std::vector<bool> cost;
    for (const auto& column : sheet.Columns)
      cost.push_back(auth::isCostColumn(column.header));
    std::erase_if(sheet.Columns,
                  [](const exportColumn& c) { return auth::isCostColumn(c.header); });
    for (auto& row : sheet.Rows) {
      Json kept = Json::array();
      // Cells beyond the last column have no flag and are kept. Each kept cell is moved out, and
      // the emptied row is replaced right after the loop.
      for (size_t i = 0; i < row.size(); ++i)
        if (i >= cost.size() || !cost[i]) kept.push_back(std::move(row[i]));
      row = std::move(kept);
    }
  }
}

// Dispatches to the builder and passes its failure on unchanged. It checks no right and removes no
// cost column; mayExport and dropCostColumns do that and are called separately.
Result<std::vector<exportSheet>> buildExportSheets(Handler& h, const exportReq& req) {
  const reportType* t = findType(req.type);
  if (!t) return fail("不支持的导出类型");
  return t->build(h, req);
}

} // namespace cv::reports
