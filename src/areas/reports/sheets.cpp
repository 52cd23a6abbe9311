// The report types: their titles, sheet names, columns and the queries behind them.
// Each query selects exactly the cells of its sheet in column order (money in cents), so a
// result row goes into the workbook as it comes.
#include "areas/commission/commission.h"
#include "areas/reports/reports.h"
#include "areas/shipping/shipping.h"
#include "areas/stats/stats.h"
#include "base/text.h"
#include "common/query_builder.h"

#include <cmath>

namespace cv::reports {
namespace {

constexpr CellKind M = CellKind::Money;

using Columns = std::vector<exportColumn>;

// Runs `select` + the builder's WHERE + `tail` and wraps the rows as one sheet. Rows are kept
// as plain arrays of values: an object per row would hold every column name again.
Result<std::vector<exportSheet>> querySheet(Handler& h, std::string name, Columns columns,
                                            const char* select, const queryBuilder& qb,
                                            const char* tail) {
  const std::string sql = std::string(select) + qb.where() + tail;
  Json rows = Json::array();
  CV_TRY(h.DB.DB().eachRow(sql, qb.params(), [&](const Json& row) -> Result<void> {
    rows.push_back(row);
    return {};
  }));
  std::vector<exportSheet> sheets;
  sheets.push_back({std::move(name), std::move(columns), std::move(rows)});
  return sheets;
}

// The filter window of a report: bare dates widened, empty bounds left empty.
void window(queryBuilder& qb, const char* col, const exportReq& req) {
  const auto [start, end] = stats::emptyRange(req.start, req.end);
  qb.dateRange(col, start, end);
}

constexpr const char* kProductsSelect = R"(
SELECT p.code, p.name, p.category, p.unit, p.cost_price, p.sale_price, p.live_price,
       (SELECT COALESCE(SUM(k.stock), 0)
        FROM base_sku k
        WHERE k.product_id = p.id AND k.deleted = 0) AS stock,
       p.warn_stock, COALESCE(s.name, '') AS supplier_name,
       CASE WHEN p.status = 1 THEN '启用' ELSE '停用' END AS status_name,
       p.remark, p.created_at
FROM base_product p
LEFT JOIN base_supplier s ON s.id = p.supplier_id)";
constexpr const char* kProductsOrder = R"(
ORDER BY p.id DESC)";

Result<std::vector<exportSheet>> productsSheet(Handler& h, const exportReq& req) {
  queryBuilder qb;
  qb.add("p.deleted = 0");
  if (!req.keyword.empty())
    qb.add("(p.name LIKE ? ESCAPE '\\' OR p.code LIKE ? ESCAPE '\\')", likeArg(req.keyword),
           likeArg(req.keyword));
  if (!req.category.empty()) qb.add("p.category = ?", req.category);
  return querySheet(h, "商品档案",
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
                    kProductsSelect, qb, kProductsOrder);
}

constexpr const char* kSkusSelect = R"(
SELECT k.sku_code, p.name AS product_name, p.code AS product_code, k.spec, k.cost_price,
       k.price, k.stock, p.warn_stock
FROM base_sku k
JOIN base_product p ON p.id = k.product_id)";
constexpr const char* kSkusOrder = R"(
ORDER BY k.id DESC)";

Result<std::vector<exportSheet>> skusSheet(Handler& h, const exportReq& req) {
  queryBuilder qb;
  qb.add("k.deleted = 0 AND p.deleted = 0");
  if (!req.keyword.empty()) {
    const std::string like = likeArg(req.keyword);
    qb.add(
        "(k.sku_code LIKE ? ESCAPE '\\' OR k.spec LIKE ? ESCAPE '\\' OR p.name LIKE ? ESCAPE '\\')",
        like, like, like);
  }
  return querySheet(h, "SKU规格",
                    {{"SKU编码"},
                     {"商品名称"},
                     {"商品编码"},
                     {"规格"},
                     {"成本价", M},
                     {"售价", M},
                     {"库存"},
                     {"预警阈值"}},
                    kSkusSelect, qb, kSkusOrder);
}

constexpr const char* kStockFlowsSelect = R"(
SELECT f.create_time, COALESCE(p.name, '') AS product_name, COALESCE(k.sku_code, '') AS sku_code,
       COALESCE(k.spec, '') AS spec, f.change_type,
       CASE WHEN f.direction = 'out' THEN '出库' ELSE '入库' END AS direction_name,
       f.qty, f.before_qty, f.after_qty, f.source_no, f.remark
FROM stock_flow f
LEFT JOIN base_product p ON p.id = f.product_id
LEFT JOIN base_sku k ON k.id = f.sku_id)";
constexpr const char* kStockFlowsOrder = R"(
ORDER BY f.id DESC
LIMIT 50000)";

Result<std::vector<exportSheet>> stockFlowsSheet(Handler& h, const exportReq& req) {
  queryBuilder qb;
  if (!req.keyword.empty()) {
    const std::string like = likeArg(req.keyword);
    qb.add("(k.sku_code LIKE ? ESCAPE '\\' OR p.name LIKE ? ESCAPE '\\' OR f.source_no LIKE ? "
           "ESCAPE '\\')",
           like, like, like);
  }
  window(qb, "f.create_time", req);
  return querySheet(h, "库存流水",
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
                    kStockFlowsSelect, qb, kStockFlowsOrder);
}

constexpr const char* kStockWarnSelect = R"(
SELECT p.name AS product_name, p.code AS product_code, k.sku_code, k.spec, k.stock,
       p.warn_stock, COALESCE(s.name, '') AS supplier_name, p.unit
FROM base_sku k
JOIN base_product p ON p.id = k.product_id
LEFT JOIN base_supplier s ON s.id = p.supplier_id)";
constexpr const char* kStockWarnOrder = R"(
ORDER BY k.stock ASC)";

Result<std::vector<exportSheet>> stockWarnSheet(Handler& h, const exportReq&) {
  queryBuilder qb;
  qb.add("k.deleted = 0 AND p.deleted = 0 AND k.stock <= p.warn_stock");
  return querySheet(h, "库存预警",
                    {{"商品名称"},
                     {"商品编码"},
                     {"SKU编码"},
                     {"规格"},
                     {"当前库存"},
                     {"预警阈值"},
                     {"供应商"},
                     {"单位"}},
                    kStockWarnSelect, qb, kStockWarnOrder);
}

constexpr const char* kSuppliersSelect = R"(
SELECT name, contact, phone, goods, settle_type, settle_remark
FROM base_supplier)";
constexpr const char* kSuppliersOrder = R"(
ORDER BY id DESC)";

Result<std::vector<exportSheet>> suppliersSheet(Handler& h, const exportReq&) {
  queryBuilder qb;
  qb.add("deleted = 0");
  return querySheet(
      h, "供应商",
      {{"供应商名称"}, {"联系人"}, {"联系电话"}, {"供货商品"}, {"结算方式"}, {"结算备注"}},
      kSuppliersSelect, qb, kSuppliersOrder);
}

constexpr const char* kSessionsSelect = R"(
SELECT s.session_no, s.title, s.anchor_name, s.platform, s.start_time, s.end_time, s.status,
       (SELECT COUNT(1)
        FROM live_order o
        WHERE o.session_id = s.id AND o.deleted = 0 AND o.status <> '已关闭') AS order_count,
       (SELECT COALESCE(SUM(o.total_amount), 0)
        FROM live_order o
        WHERE o.session_id = s.id AND o.deleted = 0 AND o.status <> '已关闭') AS sales,
       s.main_products, s.remark
FROM live_session s)";
constexpr const char* kSessionsOrder = R"(
ORDER BY s.id DESC)";

Result<std::vector<exportSheet>> sessionsSheet(Handler& h, const exportReq& req) {
  queryBuilder qb;
  qb.add("s.deleted = 0");
  if (!req.status.empty()) qb.add("s.status = ?", req.status);
  if (!req.anchor.empty()) qb.add("s.anchor_name LIKE ? ESCAPE '\\'", likeArg(req.anchor));
  window(qb, "s.start_time", req);
  return querySheet(h, "直播场次",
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
                    kSessionsSelect, qb, kSessionsOrder);
}

// The express cell is company, blank, number of the latest shipment, or a single blank.
constexpr const char* kOrdersSelect = R"(
SELECT o.order_no, o.session_title, o.anchor_name, o.platform, o.buyer_nickname, o.phone,
       o.address,
       COALESCE((SELECT GROUP_CONCAT(i.product_name || ' ' || i.spec || ' ×' || i.qty, '；')
                 FROM live_order_item i
                 WHERE i.order_id = o.id), '') AS items,
       o.goods_amount, o.freight, o.total_amount, o.refund_amount, o.status,
       CASE WHEN o.is_sample = 1 THEN '是' ELSE '否' END AS sample,
       COALESCE((SELECT r.express_company || ' ' || r.express_no
                 FROM ship_record r
                 WHERE r.order_id = o.id
                 ORDER BY r.id DESC
                 LIMIT 1), ' ') AS express,
       o.created_at, o.remark
FROM live_order o)";
constexpr const char* kOrdersOrder = R"(
ORDER BY o.id DESC
LIMIT 50000)";

Result<std::vector<exportSheet>> ordersSheet(Handler& h, const exportReq& req) {
  queryBuilder qb;
  qb.add("o.deleted = 0");
  if (!req.status.empty()) qb.add("o.status = ?", req.status);
  if (!req.anchor.empty()) qb.add("o.anchor_name LIKE ? ESCAPE '\\'", likeArg(req.anchor));
  if (!req.buyer.empty()) {
    const std::string like = likeArg(req.buyer);
    qb.add("(o.buyer_nickname LIKE ? ESCAPE '\\' OR o.phone LIKE ? ESCAPE '\\' OR o.order_no LIKE "
           "? ESCAPE '\\')",
           like, like, like);
  }
  if (!req.session_id.empty()) qb.add("o.session_id = ?", req.session_id);
  window(qb, "o.created_at", req);
  return querySheet(h, "订单列表",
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
                    kOrdersSelect, qb, kOrdersOrder);
}

constexpr const char* kSamplesSelect = R"(
SELECT r.anchor_name, COALESCE(p.name, '') AS product_name, COALESCE(k.sku_code, '') AS sku_code,
       COALESCE(k.spec, '') AS spec, r.qty_borrow, r.qty_return, r.loss_qty, r.loss_amount,
       r.borrow_time, r.expected_return_time, r.return_time, r.status
FROM sample_record r
LEFT JOIN base_product p ON p.id = r.product_id
LEFT JOIN base_sku k ON k.id = r.sku_id)";
constexpr const char* kSamplesOrder = R"(
ORDER BY r.id DESC)";

Result<std::vector<exportSheet>> samplesSheet(Handler& h, const exportReq& req) {
  queryBuilder qb;
  if (!req.status.empty()) qb.add("r.status = ?", req.status);
  if (!req.anchor.empty()) qb.add("r.anchor_name LIKE ? ESCAPE '\\'", likeArg(req.anchor));
  return querySheet(h, "样品领用归还",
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
                    kSamplesSelect, qb, kSamplesOrder);
}

constexpr const char* kAfterSalesSelect = R"(
SELECT a.order_no, o.buyer_nickname, COALESCE(p.name, '') AS product_name,
       COALESCE(k.spec, '') AS spec, a.type, a.qty, a.refund_amount, a.reason, a.status,
       CASE WHEN a.is_restock = 1 THEN '是' ELSE '否' END AS restock, a.created_at,
       a.handle_time
FROM after_sale a
JOIN live_order o ON o.id = a.order_id
LEFT JOIN base_sku k ON k.id = a.sku_id
LEFT JOIN base_product p ON p.id = k.product_id)";
constexpr const char* kAfterSalesOrder = R"(
ORDER BY a.id DESC)";

Result<std::vector<exportSheet>> afterSalesSheet(Handler& h, const exportReq& req) {
  queryBuilder qb;
  if (!req.status.empty()) qb.add("a.status = ?", req.status);
  window(qb, "a.created_at", req);
  return querySheet(h, "退换货记录",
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
                    kAfterSalesSelect, qb, kAfterSalesOrder);
}

// The figures come from one pass over the orders grouped by customer: there is no index on
// the customer of an order, so a sub-query per customer would scan the orders once each.
constexpr const char* kCustomersSelect = R"(
SELECT c.nickname, c.phone, c.address, c.platform_account, c.tag,
       COALESCE(t.order_count, 0) AS order_count, COALESCE(t.net_amount, 0) AS net_amount,
       COALESCE(t.last_order, '') AS last_order, c.remark
FROM base_customer c
LEFT JOIN (SELECT customer_id,
                  SUM(status <> '已关闭') AS order_count,
                  SUM(CASE WHEN status <> '已关闭' THEN total_amount - refund_amount ELSE 0 END)
                      AS net_amount,
                  MAX(created_at) AS last_order
           FROM live_order
           WHERE deleted = 0
           GROUP BY customer_id) t ON t.customer_id = c.id)";
constexpr const char* kCustomersOrder = R"(
ORDER BY c.id DESC)";

Result<std::vector<exportSheet>> customersSheet(Handler& h, const exportReq&) {
  queryBuilder qb;
  qb.add("c.deleted = 0");
  return querySheet(h, "客户档案",
                    {{"客户昵称"},
                     {"联系电话"},
                     {"收货地址"},
                     {"平台账号"},
                     {"标签"},
                     {"订单数"},
                     {"累计成交", M},
                     {"最近下单时间"},
                     {"备注"}},
                    kCustomersSelect, qb, kCustomersOrder);
}

constexpr const char* kReconcileSelect = R"(
SELECT c.nickname, c.phone, COUNT(1) AS order_count, SUM(o.total_amount) AS total,
       SUM(o.refund_amount) AS refund, SUM(o.total_amount - o.refund_amount) AS received,
       MAX(o.created_at) AS last_order
FROM base_customer c
JOIN live_order o ON o.customer_id = c.id)";
constexpr const char* kReconcileOrder = R"(
GROUP BY c.id
ORDER BY SUM(o.total_amount) DESC)";

Result<std::vector<exportSheet>> reconcileSheet(Handler& h, const exportReq& req) {
  queryBuilder qb;
  qb.add("o.deleted = 0 AND o.status <> '已关闭' AND c.deleted = 0");
  window(qb, "o.created_at", req);
  return querySheet(h, "客户对账",
                    {{"客户昵称"},
                     {"联系电话"},
                     {"订单数"},
                     {"下单金额", M},
                     {"退款金额", M},
                     {"实收金额", M},
                     {"最近下单时间"}},
                    kReconcileSelect, qb, kReconcileOrder);
}

// The sales board's buckets over its default window (the last 30 days), without totals.
Result<std::vector<exportSheet>> salesSheet(Handler& h, const exportReq& req) {
  const auto [start, end] = defaultRange(req.start, req.end);
  const std::string granularity = req.granularity.empty() ? "day" : req.granularity;
  Json buckets;
  {
    Conn c = h.DB.DB();
    buckets = CV_TRY(stats::salesBuckets(c, start, end, granularity, req.platform));
  }
  exportSheet sheet{"销售看板",
                    {{"统计周期"}, {"销售额", M}, {"订单量"}, {"退款额", M}, {"毛利", M}}};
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
  for (const auto& s : sessions)
    sheet.Rows.push_back({s.at("title"), s.at("anchor_name"), s.at("platform"), s.at("status"),
                          s.at("start_time"), s.at("order_count"), s.at("sales"), s.at("refund"),
                          s.at("net_amount"), s.at("cost"), s.at("gross_profit"),
                          s.at("avg_amount"), r2(toFloat(s.at("gross_rate")))});
  return std::vector<exportSheet>{std::move(sheet)};
}

// An anchor's performance statement: the summary, then one row per order.
Result<std::vector<exportSheet>> performanceSheets(Handler& h, const exportReq& req) {
  const std::string anchor = trimmed(req.anchor);
  if (anchor.empty()) return fail("请选择主播后再导出业绩单");
  auto perf = CV_TRY(commission::computePerformance(h, anchor, req.start, req.end));
  const Json& s = perf.summary;
  exportSheet summary{"业绩汇总", {{"项目"}, {"数值"}}};
  summary.Rows = Json::array({
      {"主播", anchor},
      {"统计周期", req.start + " 至 " + req.end},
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
  for (const auto& d : perf.details)
    details.Rows.push_back({d.at("order_no"), d.at("created_at"), d.at("buyer_nickname"),
                            d.at("total_amount"), d.at("refund_amount"), d.at("base_amount"),
                            d.at("commission"), d.at("status")});
  std::vector<exportSheet> sheets;
  sheets.push_back(std::move(summary));
  sheets.push_back(std::move(details));
  return sheets;
}

constexpr const char* kSettlementsSelect = R"(
SELECT settle_no, anchor_name, period_start || ' 至 ' || period_end AS period, amount,
       order_count, status, settle_time, remark, void_reason
FROM commission_settle)";
constexpr const char* kSettlementsOrder = R"(
ORDER BY id DESC)";

Result<std::vector<exportSheet>> settlementsSheet(Handler& h, const exportReq& req) {
  queryBuilder qb;
  if (!req.anchor.empty()) qb.add("anchor_name LIKE ? ESCAPE '\\'", likeArg(req.anchor));
  if (!req.status.empty()) qb.add("status = ?", req.status);
  return querySheet(h, "佣金结算",
                    {{"结算单号"},
                     {"主播"},
                     {"结算周期"},
                     {"结算金额", M},
                     {"订单数"},
                     {"状态"},
                     {"结算时间"},
                     {"备注"},
                     {"作废原因"}},
                    kSettlementsSelect, qb, kSettlementsOrder);
}

// The two packing workbooks: the rows come from the shipping area, the sheets only name them.
Result<std::vector<exportSheet>> packingSheet(std::string name, Columns columns, Json rows) {
  std::vector<exportSheet> sheets;
  sheets.push_back({std::move(name), std::move(columns), std::move(rows)});
  return sheets;
}

shipping::packingSheetFilter packingFilter(const exportReq& req) {
  return {req.session_id, req.buyer, req.start, req.end, req.overdue};
}

Result<std::vector<exportSheet>> shipSheet(Handler& h, const exportReq& req) {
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

struct reportType {
  const char* type;
  const char* title;
  Result<std::vector<exportSheet>> (*build)(Handler&, const exportReq&);
};

const reportType kReportTypes[] = {
    {"products", "商品档案", productsSheet},
    {"skus", "SKU规格", skusSheet},
    {"stock_flows", "库存流水", stockFlowsSheet},
    {"stock_warn", "库存预警", stockWarnSheet},
    {"suppliers", "供应商", suppliersSheet},
    {"sessions", "直播场次", sessionsSheet},
    {"orders", "订单列表", ordersSheet},
    {"samples", "样品领用归还", samplesSheet},
    {"aftersales", "退换货记录", afterSalesSheet},
    {"customers", "客户档案", customersSheet},
    {"reconcile", "客户对账", reconcileSheet},
    {"sales", "销售看板", salesSheet},
    {"hot_products", "商品热销排行", hotProductsSheet},
    {"session_compare", "直播场次营收对比", sessionCompareSheet},
    {"performance", "主播业绩单", performanceSheets},
    {"settlements", "佣金结算记录", settlementsSheet},
    {"ship_sheet", "待发货面单", shipSheet},
    {"picklist", "拣货单", pickListSheet},
};

const reportType* findType(const std::string& type) {
  for (const auto& t : kReportTypes)
    if (type == t.type) return &t;
  return nullptr;
}

} // namespace

double r2(double rate) {
  return std::floor(rate * 100 + 0.5) / 100;
}

const char* exportTitle(const std::string& type) {
  const reportType* t = findType(type);
  return t ? t->title : nullptr;
}

Result<std::vector<exportSheet>> buildExportSheets(Handler& h, const exportReq& req) {
  const reportType* t = findType(req.type);
  if (!t) return fail("不支持的导出类型");
  return t->build(h, req);
}

} // namespace cv::reports
