// The three report boards: sales per period, the hot-product ranking and the session
// comparison. They count orders differently on purpose: the sales board and the session
// comparison keep refunded orders (their refunds are subtracted as money), the hot-product
// ranking leaves them out so that a fully refunded product does not rank as sold.
#include "areas/stats/stats.h"

#include "base/text.h"
#include "http/query_builder.h"

#include <initializer_list>
#include <map>

namespace cv::stats {
namespace {

// Counted orders of the sales board and the session comparison.
constexpr const char* kCountedOrder = "o.deleted = 0 AND o.status <> '已关闭'";

// The shared filter of the sales board's two queries: counted orders in the window and, when
// given, of one platform.
queryBuilder salesFilter(std::string_view start, std::string_view end, std::string_view platform) {
  queryBuilder qb;
  qb.add(kCountedOrder);
  qb.dateRange("o.created_at", start, end);
  const std::string plat = trimmed(platform);
  if (!plat.empty()) qb.add("o.platform = ?", plat);
  return qb;
}

constexpr const char* kSalesMain = R"(
SELECT %BUCKET% AS bucket,
       COUNT(1) AS orders,
       COALESCE(SUM(o.total_amount), 0) AS sales,
       COALESCE(SUM(o.refund_amount), 0) AS refund
FROM live_order o%WHERE%
GROUP BY bucket
ORDER BY bucket)";

constexpr const char* kSalesCost = R"(
SELECT %BUCKET% AS bucket,
       COALESCE(SUM(i.cost_price * i.qty), 0) AS cost
FROM live_order_item i
JOIN live_order o ON o.id = i.order_id%WHERE%
GROUP BY bucket)";

using Parts = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// `sql` with each mark replaced by its text. The texts are fixed expressions of this file and
// the query builder's WHERE clause, never words of the request.
std::string fill(std::string sql, Parts parts) {
  for (const auto& [mark, text] : parts) {
    const auto at = sql.find(mark);
    if (at != std::string::npos) sql.replace(at, mark.size(), text);
  }
  return sql;
}

constexpr const char* kHotMain = R"(
SELECT i.product_id AS product_id,
       i.product_name AS product_name,
       SUM(i.qty) AS qty,
       SUM(i.amount) AS amount,
       SUM(i.cost_price * i.qty) AS cost
FROM live_order_item i
JOIN live_order o ON o.id = i.order_id%WHERE%
GROUP BY i.product_id, i.product_name
ORDER BY %ORDER% DESC, i.product_id, i.product_name
LIMIT ?)";

constexpr const char* kHotReturns = R"(
SELECT k.product_id AS product_id,
       SUM(a.qty) AS qty
FROM after_sale a
JOIN base_sku k ON k.id = a.sku_id%WHERE%
GROUP BY k.product_id)";

constexpr const char* kSessionCompare = R"(
SELECT s.id, s.session_no, s.title, s.anchor_name, s.platform, s.start_time, s.end_time, s.status,
       (SELECT COUNT(1)
        FROM live_order o
        WHERE o.session_id = s.id AND o.deleted = 0 AND o.status <> '已关闭') AS order_count,
       (SELECT COALESCE(SUM(o.total_amount), 0)
        FROM live_order o
        WHERE o.session_id = s.id AND o.deleted = 0 AND o.status <> '已关闭') AS sales,
       (SELECT COALESCE(SUM(o.refund_amount), 0)
        FROM live_order o
        WHERE o.session_id = s.id AND o.deleted = 0 AND o.status <> '已关闭') AS refund,
       (SELECT COALESCE(SUM(i.cost_price * i.qty), 0)
        FROM live_order_item i
        JOIN live_order o ON o.id = i.order_id
        WHERE o.session_id = s.id AND o.deleted = 0 AND o.status <> '已关闭') AS cost
FROM live_session s%WHERE%
ORDER BY s.id DESC
LIMIT ?)";

double percent(int64_t part, int64_t whole) {
  return static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

} // namespace

std::pair<std::string, std::string> emptyRange(std::string_view start, std::string_view end) {
  std::string from(start), to(end);
  if (from.size() == 10) from += " 00:00:00";
  if (to.size() == 10) to += " 23:59:59";
  return {from, to};
}

const char* bucketExpr(std::string_view granularity) {
  if (granularity == "week") return "strftime('%Y-W%W', o.created_at)";
  if (granularity == "month") return "substr(o.created_at, 1, 7)";
  return "substr(o.created_at, 1, 10)";
}

Result<Json> salesBuckets(Conn& q, std::string_view start, std::string_view end,
                          std::string_view granularity, std::string_view platform) {
  const queryBuilder qb = salesFilter(start, end, platform);
  const char* bucket = bucketExpr(granularity);
  Json main = CV_TRY(
      q.queryMaps(fill(kSalesMain, {{"%BUCKET%", bucket}, {"%WHERE%", qb.where()}}), qb.params()));
  // Without the cost rows the board still shows sales; profit then ignores cost.
  std::map<std::string, int64_t> costs;
  if (auto rows = q.queryMaps(fill(kSalesCost, {{"%BUCKET%", bucket}, {"%WHERE%", qb.where()}}),
                              qb.params()))
    for (const auto& row : *rows)
      costs[toStr(row["bucket"])] = toInt(row["cost"]);
  Json out = Json::array();
  for (const auto& row : main) {
    const std::string label = toStr(row["bucket"]);
    const int64_t sales = toInt(row["sales"]), refund = toInt(row["refund"]);
    const auto cost = costs.find(label);
    const int64_t costValue = cost == costs.end() ? 0 : cost->second;
    out.push_back({{"label", label},
                   {"orders", toInt(row["orders"])},
                   {"sales", sales},
                   {"refund", refund},
                   {"cost", costValue},
                   {"profit", sales - refund - costValue}});
  }
  return out;
}

Result<Json> hotProductRows(Conn& q, std::string_view start, std::string_view end,
                            std::string_view sortBy, int64_t limit) {
  queryBuilder sold;
  sold.add("o.deleted = 0 AND o.status NOT IN ('已关闭', '已退款')");
  sold.dateRange("o.created_at", start, end);
  const std::string mainSql = fill(
      kHotMain, {{"%WHERE%", sold.where()}, {"%ORDER%", sortBy == "amount" ? "amount" : "qty"}});
  Json rows = CV_TRY(q.queryMaps(mainSql, sold.paramsWith(limit)));

  queryBuilder returned;
  returned.add("a.status = '已完成' AND a.type = '退货退款'");
  returned.dateRange("a.created_at", start, end);
  std::map<int64_t, int64_t> returns;
  if (auto list =
          q.queryMaps(fill(kHotReturns, {{"%WHERE%", returned.where()}}), returned.params()))
    for (const auto& row : *list)
      returns[toInt(row["product_id"])] = toInt(row["qty"]);

  for (auto& row : rows) {
    const int64_t qty = toInt(row["qty"]), amount = toInt(row["amount"]), cost = toInt(row["cost"]);
    const auto ret = returns.find(toInt(row["product_id"]));
    const int64_t returnQty = ret == returns.end() ? 0 : ret->second;
    row["qty"] = qty;
    row["amount"] = amount;
    row["cost"] = cost;
    row["gross"] = amount - cost;
    row["gross_rate"] = amount >= 1 ? percent(amount - cost, amount) : 0.0;
    row["return_qty"] = returnQty;
    row["return_rate"] = qty >= 1 ? percent(returnQty, qty) : 0.0;
  }
  return rows;
}

Result<Json> sessionCompareRows(Conn& q, std::string_view start, std::string_view end,
                                std::string_view platform, int64_t limit) {
  queryBuilder qb;
  qb.add("s.deleted = 0 AND s.is_system = 0");
  qb.dateRange("s.start_time", start, end);
  const std::string plat = trimmed(platform);
  if (!plat.empty()) qb.add("s.platform = ?", plat);
  Json rows =
      CV_TRY(q.queryMaps(fill(kSessionCompare, {{"%WHERE%", qb.where()}}), qb.paramsWith(limit)));
  for (auto& row : rows) {
    const int64_t count = toInt(row["order_count"]), cost = toInt(row["cost"]);
    const int64_t net = toInt(row["sales"]) - toInt(row["refund"]);
    row["net_amount"] = net;
    row["gross_profit"] = net - cost;
    row["avg_amount"] = count > 0 ? net / count : 0;
    row["gross_rate"] = net > 0 ? percent(net - cost, net) : 0.0;
  }
  return rows;
}

Reply salesBoard(Handler& h, Request& r) {
  const auto [start, end] = defaultRange(r.queryValue("start"), r.queryValue("end"));
  Json buckets;
  {
    auto q = h.DB.DB();
    buckets =
        CV_TRY(salesBuckets(q, start, end, r.queryValue("granularity"), r.queryValue("platform")));
  }
  Json labels = Json::array(), sales = Json::array(), orders = Json::array(),
       refunds = Json::array(), profits = Json::array();
  int64_t sumSales = 0, sumOrders = 0, sumRefund = 0, sumProfit = 0;
  for (const auto& b : buckets) {
    labels.push_back(b["label"]);
    sales.push_back(b["sales"]);
    orders.push_back(b["orders"]);
    refunds.push_back(b["refund"]);
    profits.push_back(b["profit"]);
    sumSales += toInt(b["sales"]);
    sumOrders += toInt(b["orders"]);
    sumRefund += toInt(b["refund"]);
    sumProfit += toInt(b["profit"]);
  }
  return ok(
      {{"labels", std::move(labels)},
       {"sales", std::move(sales)},
       {"orders", std::move(orders)},
       {"refunds", std::move(refunds)},
       {"profits", std::move(profits)},
       {"totals",
        {{"sales", sumSales}, {"orders", sumOrders}, {"refund", sumRefund}, {"profit", sumProfit}}},
       {"start", start},
       {"end", end}});
}

Reply hotProducts(Handler& h, Request& r) {
  const auto [start, end] = emptyRange(r.queryValue("start"), r.queryValue("end"));
  int64_t limit = parseIntDefault(r.queryValue("limit"), 20);
  if (limit < 1 || limit > 100) limit = 20;
  auto q = h.DB.DB();
  Json list = CV_TRY(hotProductRows(q, start, end, r.queryValue("sortBy"), limit));
  return ok({{"list", std::move(list)}, {"start", start}, {"end", end}});
}

Reply sessionCompare(Handler& h, Request& r) {
  const auto [start, end] = emptyRange(r.queryValue("start"), r.queryValue("end"));
  const int64_t limit = parseIntDefault(r.queryValue("limit"), 50);
  auto q = h.DB.DB();
  Json list = CV_TRY(sessionCompareRows(q, start, end, r.queryValue("platform"), limit));
  return ok({{"list", std::move(list)}, {"start", start}, {"end", end}});
}

} // namespace cv::stats
