// The three report boards: sales per period, the hot-product ranking and the session
// comparison. They count orders differently on purpose: the sales board and the session
// comparison keep refunded orders (their refunds are subtracted as money), the hot-product
// ranking leaves them out so that a fully refunded product does not rank as sold.
#include "areas/stats/stats.h"

#include "areas/orders/orders.h"
#include "areas/stats/order_lines.h"
#include "base/text.h"
#include "common/query_builder.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace cv::stats {
namespace {

// The shared filter of the sales board's two queries: counted orders in the window and, when
// given, of one platform.
queryBuilder salesFilter(std::string_view start, std::string_view end, std::string_view platform) {
  queryBuilder qb;
  qb.add(CV_COUNTED_ORDER);
  qb.dateRange("o.created_at", start, end);
  const std::string plat = trimmed(platform);
  if (!plat.empty()) qb.add("o.platform = ?", plat);
  return qb;
}

// The sales board's orders with their period; summed per period here rather than by a GROUP BY,
// which would sort them all.
constexpr const char* kSalesOrders = R"(
SELECT o.id,
       %BUCKET% AS bucket,
       o.total_amount,
       o.refund_amount
FROM live_order o%WHERE%)";

constexpr const char* kSalesLineCost = R"(
SELECT i.order_id,
       i.cost_price * i.qty AS cost
FROM live_order_item i
WHERE i.order_id BETWEEN ? AND ?
ORDER BY i.order_id)";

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

constexpr const char* kHotOrders = R"(
SELECT o.id
FROM live_order o%WHERE%)";

constexpr const char* kHotLines = R"(
SELECT i.order_id,
       i.product_id,
       i.product_name,
       i.qty,
       i.amount,
       i.cost_price * i.qty AS cost
FROM live_order_item i
WHERE i.order_id BETWEEN ? AND ?
ORDER BY i.order_id)";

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
        WHERE o.session_id = s.id AND )" CV_COUNTED_ORDER R"() AS order_count,
       (SELECT COALESCE(SUM(o.total_amount), 0)
        FROM live_order o
        WHERE o.session_id = s.id AND )" CV_COUNTED_ORDER R"() AS sales,
       (SELECT COALESCE(SUM(o.refund_amount), 0)
        FROM live_order o
        WHERE o.session_id = s.id AND )" CV_COUNTED_ORDER R"() AS refund,
       (SELECT COALESCE(SUM(i.cost_price * i.qty), 0)
        FROM live_order_item i
        JOIN live_order o ON o.id = i.order_id
        WHERE o.session_id = s.id AND )" CV_COUNTED_ORDER R"() AS cost
FROM live_session s%WHERE%
ORDER BY s.id DESC
LIMIT ?)";

// One period of the sales board. The period expression gives NULL for a time it cannot read
// (a malformed text under "week"); that is a period of its own, first in order, as SQLite
// groups and sorts it.
struct Period {
  bool known;
  std::string label;
  int64_t orders = 0, sales = 0, refund = 0, cost = 0;
};

// What one row of the hot-product ranking sums.
struct Sold {
  int64_t qty = 0, amount = 0, cost = 0;
};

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

namespace {

// The periods summed from the orders and their lines themselves.
Result<std::vector<Period>> freshPeriods(Conn& q, std::string_view start, std::string_view end,
                                         std::string_view granularity, std::string_view platform) {
  const queryBuilder qb = salesFilter(start, end, platform);
  std::vector<Period> periods;
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> byLabel;
  std::optional<uint32_t> unknownPeriod;
  std::vector<PickedOrder> orders;
  uint32_t at = 0; // the previous order's period: orders mostly come in time order
  const auto periodOf = [&](const RowView& row) -> uint32_t {
    const auto next = static_cast<uint32_t>(periods.size());
    if (row.isNull(1)) {
      if (!unknownPeriod) periods.push_back({false, ""}), unknownPeriod = next;
      return *unknownPeriod;
    }
    const std::string_view label = row.text(1);
    if (at < periods.size() && periods[at].known && periods[at].label == label) return at;
    const auto found = byLabel.find(label);
    if (found != byLabel.end()) return found->second;
    periods.push_back({true, std::string(label)});
    byLabel.emplace(label, next);
    return next;
  };
  CV_TRY(q.eachRowView(
      fill(kSalesOrders, {{"%BUCKET%", bucketExpr(granularity)}, {"%WHERE%", qb.where()}}),
      qb.params(), [&](const RowView& row) {
        at = periodOf(row);
        Period& p = periods[at];
        ++p.orders;
        p.sales += row.integer(2);
        p.refund += row.integer(3);
        orders.push_back({row.integer(0), at});
      }));
  // Without the line costs the board still shows sales; profit then ignores cost.
  auto costs = eachLineOf(q, orders, kSalesLineCost, [&](uint32_t period, const RowView& line) {
    periods[period].cost += line.integer(1);
  });
  if (!costs)
    for (auto& p : periods)
      p.cost = 0;
  return periods;
}

// The day of a window bound that covers whole days: "" for no bound, the date for a bare date
// or for one ending in `dayTime` (the day's first or last second), nothing for any other time.
std::optional<std::string> wholeDay(std::string_view bound, std::string_view dayTime) {
  std::string text = trimmed(bound);
  if (text.size() == 19 && std::string_view(text).substr(10) == dayTime) text.resize(10);
  if (text.empty() || text.size() == 10) return text;
  return std::nullopt;
}

constexpr const char* kKeptPeriods = R"(
SELECT %LABEL% AS label,
       SUM(orders),
       SUM(sales),
       SUM(refund),
       SUM(cost)
FROM sales_day%WHERE%
GROUP BY label
HAVING SUM(orders) > 0)";

constexpr const char* kIrregularOrders =
    "SELECT EXISTS(SELECT 1 FROM sales_day WHERE regular = 0 AND orders <> 0)";

// The periods summed from the kept sums per day (sales_day), or nothing when they cannot
// answer the window exactly: a bound inside a day, or an order whose time does not sort
// within its own day while the window has a bound.
Result<std::optional<std::vector<Period>>> keptPeriods(Conn& q, std::string_view start,
                                                       std::string_view end,
                                                       std::string_view granularity,
                                                       std::string_view platform) {
  const auto from = wholeDay(start, " 00:00:00"), to = wholeDay(end, " 23:59:59");
  if (!from || !to) return std::nullopt;
  queryBuilder qb;
  if (!from->empty() || !to->empty()) {
    if (CV_TRY(q.queryInt(kIrregularOrders)) != 0) return std::nullopt;
    qb.add("regular = 1");
  }
  if (!from->empty()) qb.add("day >= ?", *from);
  if (!to->empty()) qb.add("day <= ?", *to);
  const std::string plat = trimmed(platform);
  if (!plat.empty()) qb.add("platform = ?", plat);
  const char* label = granularity == "week"    ? "week"
                      : granularity == "month" ? "substr(day, 1, 7)"
                                               : "day";
  std::vector<Period> periods;
  CV_TRY(q.eachRowView(fill(kKeptPeriods, {{"%LABEL%", label}, {"%WHERE%", qb.where()}}),
                       qb.params(), [&](const RowView& row) {
                         const std::string_view text = row.text(0);
                         // An empty week label stands for a time that is not read as a week.
                         const bool known = !(granularity == "week" && text.empty());
                         periods.push_back({known, known ? std::string(text) : std::string(),
                                            row.integer(1), row.integer(2), row.integer(3),
                                            row.integer(4)});
                       }));
  return periods;
}

} // namespace

Result<Json> salesBuckets(Conn& q, std::string_view start, std::string_view end,
                          std::string_view granularity, std::string_view platform, Source source) {
  std::optional<std::vector<Period>> kept;
  if (source == Source::kept) kept = CV_TRY(keptPeriods(q, start, end, granularity, platform));
  std::vector<Period> periods =
      kept ? std::move(*kept) : CV_TRY(freshPeriods(q, start, end, granularity, platform));
  std::sort(periods.begin(), periods.end(), [](const Period& a, const Period& b) {
    return a.known != b.known ? !a.known : a.label < b.label;
  });
  Json out = Json::array();
  for (const auto& p : periods)
    out.push_back({{"label", p.label},
                   {"orders", p.orders},
                   {"sales", p.sales},
                   {"refund", p.refund},
                   {"cost", p.cost},
                   {"profit", p.sales - p.refund - p.cost}});
  return out;
}

namespace {

using ProductSold = ProductGroups<Sold>::Group;

// The products summed from the sold orders' lines themselves.
Result<std::vector<ProductSold>> freshProducts(Conn& q, std::string_view start,
                                               std::string_view end) {
  queryBuilder sold;
  sold.add(CV_SOLD_ORDER);
  sold.dateRange("o.created_at", start, end);
  std::vector<PickedOrder> orders;
  CV_TRY(q.eachRowView(fill(kHotOrders, {{"%WHERE%", sold.where()}}), sold.params(),
                       [&](const RowView& row) {
                         orders.push_back({row.integer(0), 0});
                       }));
  ProductGroups<Sold> groups;
  CV_TRY(eachLineOf(q, orders, kHotLines, [&](uint32_t, const RowView& line) {
    Sold& s = groups.of(line.integer(1), line.text(2));
    s.qty += line.integer(3);
    s.amount += line.integer(4);
    s.cost += line.integer(5);
  }));
  return std::move(groups.groups());
}

constexpr const char* kKeptProducts = R"(
SELECT product_id, product_name, qty, amount, cost
FROM product_sold
WHERE lines > 0)";

// The products of all time from the kept sums (product_sold).
Result<std::vector<ProductSold>> keptProducts(Conn& q) {
  std::vector<ProductSold> products;
  CV_TRY(q.eachRowView(kKeptProducts, {}, [&](const RowView& row) {
    products.push_back({row.integer(0),
                        std::string(row.text(1)),
                        {row.integer(2), row.integer(3), row.integer(4)}});
  }));
  return products;
}

} // namespace

Result<Json> hotProductRows(Conn& q, std::string_view start, std::string_view end,
                            std::string_view sortBy, int64_t limit, Source source) {
  const bool allTime = trimmed(start).empty() && trimmed(end).empty();
  std::vector<ProductSold> products =
      CV_TRY(source == Source::kept && allTime ? keptProducts(q) : freshProducts(q, start, end));
  const bool byAmount = sortBy == "amount";
  const auto ranksBefore = [byAmount](const ProductSold& a, const ProductSold& b) {
    const int64_t ka = byAmount ? a.figures.amount : a.figures.qty,
                  kb = byAmount ? b.figures.amount : b.figures.qty;
    if (ka != kb) return ka > kb;
    if (a.productId != b.productId) return a.productId < b.productId;
    return a.name < b.name;
  };
  const size_t shown = limit < 0 ? products.size() : std::min(products.size(), size_t(limit));
  std::partial_sort(products.begin(), products.begin() + static_cast<ptrdiff_t>(shown),
                    products.end(), ranksBefore);
  products.resize(shown);

  queryBuilder returned;
  returned.add("a.status = '已完成' AND a.type = '退货退款'");
  returned.dateRange("a.created_at", start, end);
  std::map<int64_t, int64_t> returns;
  if (auto list =
          q.queryMaps(fill(kHotReturns, {{"%WHERE%", returned.where()}}), returned.params()))
    for (const auto& row : *list)
      returns[toInt(row["product_id"])] = toInt(row["qty"]);

  Json rows = Json::array();
  for (const auto& product : products) {
    const Sold& p = product.figures;
    const auto ret = returns.find(product.productId);
    const int64_t returnQty = ret == returns.end() ? 0 : ret->second;
    rows.push_back({{"product_id", product.productId},
                    {"product_name", product.name},
                    {"qty", p.qty},
                    {"amount", p.amount},
                    {"cost", p.cost},
                    {"gross", p.amount - p.cost},
                    {"gross_rate", p.amount >= 1 ? percent(p.amount - p.cost, p.amount) : 0.0},
                    {"return_qty", returnQty},
                    {"return_rate", p.qty >= 1 ? percent(returnQty, p.qty) : 0.0}});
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
