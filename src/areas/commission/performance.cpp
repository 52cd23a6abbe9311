// Performance statements and the anchor ranking, recomputed from the orders on every call.
#include "areas/commission/commission.h"

#include "areas/orders/orders.h"
#include "areas/stats/order_lines.h"
#include "base/text.h"
#include "common/paging.h"
#include "common/query_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace cv::commission {
namespace {

// The order rows of one anchor joined to their lines, newest order first and its lines in
// entry order. An order without lines comes as one row with zero line values.
constexpr const char* kSelectOrderLines = R"(
SELECT o.id, o.order_no, o.created_at, o.buyer_nickname, o.goods_amount, o.freight,
       o.total_amount, o.refund_amount, o.status,
       COALESCE(i.product_id, 0) AS product_id, COALESCE(i.qty, 0) AS qty,
       COALESCE(i.amount, 0) AS amount, COALESCE(i.product_name, '') AS product_name,
       COALESCE(i.spec, '') AS spec
FROM live_order o
LEFT JOIN live_order_item i ON i.order_id = o.id)";

constexpr const char* kOrderLinesOrder = R"(
ORDER BY o.id DESC, i.id ASC)";
// Positions of the columns above.
enum : size_t {
  kId,
  kOrderNo,
  kCreatedAt,
  kBuyer,
  kGoods,
  kFreight,
  kTotal,
  kRefund,
  kStatus,
  kProductId,
  kQty,
  kAmount,
};

// Anchors with at least one counted order, whatever its date, in name order. The names are
// walked along idx_order_anchor_figures one distinct name at a time, and each is kept when a
// counted order exists, so the list costs a few index seeks per anchor instead of a pass over
// every order.
constexpr const char* kSelectRankedAnchors = R"(
WITH RECURSIVE names(anchor_name) AS (
  SELECT MIN(anchor_name)
  FROM live_order
  WHERE anchor_name > ''
  UNION ALL
  SELECT (SELECT MIN(anchor_name) FROM live_order WHERE anchor_name > names.anchor_name)
  FROM names
  WHERE names.anchor_name IS NOT NULL
)
SELECT anchor_name
FROM names
WHERE anchor_name IS NOT NULL
  AND EXISTS (SELECT 1
              FROM live_order o
              WHERE o.anchor_name = names.anchor_name
                AND )" CV_COUNTED_ORDER R"()
ORDER BY anchor_name)";

// The ranking's figures of one anchor's counted orders, read from idx_order_anchor_figures
// alone; the window is appended by the query builder.
constexpr const char* kSelectRankedOrders = R"(
SELECT o.id, o.goods_amount, o.total_amount, o.refund_amount
FROM live_order o)";

// The lines of a range of orders, with their ids so that each order's lines can be put back
// in entry order (the index hands them over by product).
constexpr const char* kSelectRankedLines = R"(
SELECT order_id, id, product_id, qty, amount
FROM live_order_item
WHERE order_id BETWEEN ? AND ?
ORDER BY order_id)";

// Rounds half away from zero to whole cents, saturating at the ends of the integer range so
// that an absurd rate cannot wrap into a negative commission.
int64_t roundCents(double v) {
  constexpr double kLimit = 9.2e18; // just inside the int64 range
  return static_cast<int64_t>(std::clamp(std::round(v), -kLimit, kLimit));
}

struct line {
  int64_t product_id = 0;
  int64_t amount = 0;
  int64_t id = 0; // the line's own id, by which the ranking puts an order's lines in order
};

struct orderData {
  Json detail;
  int64_t goods = 0;
  int64_t refund = 0;
  std::vector<line> items;
  int64_t commission = 0;
};

// The commission of one order from its lines in entry order: each line's share of the refund
// is taken off its amount in proportion, each percent line is rounded on its own, and the
// first fixed term met pays once per order however many lines fixed terms cover.
int64_t orderCommission(int64_t goods, int64_t refund, const std::vector<line>& items,
                        const ruleSet& terms) {
  int64_t total = 0;
  bool fixedPaid = false;
  for (const line& l : items) {
    int64_t base = l.amount;
    if (goods > 0 && refund > 0) {
      const int64_t share = roundCents(static_cast<double>(refund) * static_cast<double>(l.amount) /
                                       static_cast<double>(goods));
      base = std::max<int64_t>(l.amount - share, 0);
    }
    const commissionRule& term = terms.resolve(l.product_id);
    if (term.RuleType == "fixed") {
      if (!fixedPaid) total += roundCents(term.Value * 100);
      fixedPaid = true;
    } else {
      total += roundCents(term.Value * static_cast<double>(base) / 100);
    }
  }
  return total;
}

} // namespace

Result<performance> computePerformance(Handler& h, std::string_view anchor, std::string_view start,
                                       std::string_view end) {
  const ruleSet terms = loadRuleSet(h, anchor);
  queryBuilder qb;
  qb.add(CV_COUNTED_ORDER);
  qb.add("o.anchor_name = ?", anchor);
  qb.dateRange("o.created_at", start, end);
  // Rows of one order are adjacent, so a change of id starts the next order. The rows are
  // streamed as value arrays in column order: an anchor's history can run to many thousand
  // lines, and building a keyed object per line would cost more than the query itself.
  std::vector<orderData> orders;
  CV_TRY(h.DB.DB().eachRow(
      std::string(kSelectOrderLines) + qb.where() + kOrderLinesOrder, qb.params(),
      [&](const Json& row) -> Result<void> {
        const int64_t id = toInt(row[kId]);
        if (orders.empty() || toInt(orders.back().detail["order_id"]) != id) {
          orderData o;
          o.goods = toInt(row[kGoods]);
          o.refund = toInt(row[kRefund]);
          o.detail = {{"order_id", id},
                      {"order_no", row[kOrderNo]},
                      {"created_at", row[kCreatedAt]},
                      {"buyer_nickname", row[kBuyer]},
                      {"goods_amount", o.goods},
                      {"freight", toInt(row[kFreight])},
                      {"total_amount", toInt(row[kTotal])},
                      {"refund_amount", o.refund},
                      {"status", row[kStatus]}};
          orders.push_back(std::move(o));
        }
        if (toInt(row[kQty]) > 0)
          orders.back().items.push_back({toInt(row[kProductId]), toInt(row[kAmount])});
        return {};
      }));

  int64_t sales = 0, refunds = 0, bases = 0, commissions = 0;
  Json details = Json::array();
  for (orderData& o : orders) {
    o.commission = orderCommission(o.goods, o.refund, o.items, terms);
    const int64_t base = std::max<int64_t>(o.goods - o.refund, 0);
    o.detail["base_amount"] = base;
    o.detail["commission"] = o.commission;
    sales += toInt(o.detail["total_amount"]);
    refunds += o.refund;
    bases += base;
    commissions += o.commission;
    details.push_back(std::move(o.detail));
  }
  Json summary = {{"anchor_name", anchor}, {"order_count", static_cast<int64_t>(orders.size())},
                  {"sales_amount", sales}, {"refund_amount", refunds},
                  {"base_amount", bases},  {"commission", commissions},
                  {"start", start},        {"end", end}};
  return performance{std::move(summary), std::move(details)};
}

Reply commissionPerformance(Handler& h, Request& r) {
  const std::string anchor = trimmed(r.queryValue("anchor"));
  if (anchor.empty()) return fail("请选择主播");
  performance p = CV_TRY(computePerformance(h, anchor, r.queryValue("start"), r.queryValue("end")));
  if (!r.hasQuery("page") && !r.hasQuery("pageSize"))
    return ok({{"summary", std::move(p.summary)}, {"details", std::move(p.details)}});
  // Paged: the summary still covers the whole period; `details` holds one page of its orders.
  const Page page = pageParams(r);
  const auto total = static_cast<int64_t>(p.details.size());
  Json rows = Json::array();
  for (int64_t i = page.offset; i < std::min(total, page.offset + page.pageSize); ++i)
    rows.push_back(std::move(p.details[static_cast<size_t>(i)]));
  return ok({{"summary", std::move(p.summary)},
             {"details", std::move(rows)},
             {"total", total},
             {"page", page.page},
             {"pageSize", page.pageSize}});
}

namespace {

// One anchor's line of the ranking: the summary of its statement without the order rows.
struct ranked {
  std::string anchor;
  ruleSet terms;
  bool read = true; // false when its orders could not be read: it is left out
  int64_t orders = 0, sales = 0, refunds = 0, bases = 0, commissions = 0;
};

// A counted order of the ranking, waiting for its lines.
struct rankedOrder {
  uint32_t anchor; // in the ranking
  int64_t goods, refund;
};

// Sums every anchor's statement as computePerformance would, but in one pass over the lines
// of all their orders instead of one join per anchor: over a shop's whole history that join
// searches the line index once per order and builds a row for each order only to drop it.
void sumRanking(Handler& h, std::vector<ranked>& ranking, std::string_view start,
                std::string_view end) {
  for (ranked& a : ranking)
    a.terms = loadRuleSet(h, a.anchor);
  auto q = h.DB.DB();
  std::vector<rankedOrder> orders;
  std::vector<stats::PickedOrder> picked; // the group of an order is its place in `orders`
  for (uint32_t k = 0; k < ranking.size(); ++k) {
    ranked& a = ranking[k];
    queryBuilder qb;
    qb.add(CV_COUNTED_ORDER);
    qb.add("o.anchor_name = ?", a.anchor);
    qb.dateRange("o.created_at", start, end);
    const size_t before = orders.size();
    a.read = bool(q.eachRowView(
        std::string(kSelectRankedOrders) + qb.where(), qb.params(), [&](const RowView& row) {
          const int64_t goods = row.integer(1), refund = row.integer(3);
          picked.push_back({row.integer(0), static_cast<uint32_t>(orders.size())});
          orders.push_back({k, goods, refund});
          ++a.orders;
          a.sales += row.integer(2);
          a.refunds += refund;
          a.bases += std::max<int64_t>(goods - refund, 0);
        }));
    if (!a.read) { // keep the other anchors' orders only
      orders.resize(before);
      picked.resize(before);
    }
  }
  // The lines of one order come together; they are priced when the next order's lines begin.
  std::vector<line> lines;
  uint32_t current = 0;
  const auto price = [&] {
    if (lines.empty()) return;
    std::sort(lines.begin(), lines.end(), [](const line& x, const line& y) { return x.id < y.id; });
    const rankedOrder& o = orders[current];
    ranking[o.anchor].commissions +=
        orderCommission(o.goods, o.refund, lines, ranking[o.anchor].terms);
    lines.clear();
  };
  auto read =
      stats::eachLineOf(q, picked, kSelectRankedLines, [&](uint32_t order, const RowView& row) {
        if (order != current) {
          price();
          current = order;
        }
        if (row.integer(3) > 0) lines.push_back({row.integer(2), row.integer(4), row.integer(1)});
      });
  price();
  // Without the lines no anchor's statement can be made.
  if (!read)
    for (ranked& a : ranking)
      a.read = false;
}

} // namespace

Reply anchorRank(Handler& h, Request& r) {
  const Json anchors = CV_TRY(h.DB.DB().queryMaps(kSelectRankedAnchors));
  const std::string start = r.queryValue("start"), end = r.queryValue("end");
  std::vector<ranked> ranking;
  for (const Json& a : anchors)
    ranking.push_back({toStr(a["anchor_name"])});
  sumRanking(h, ranking, start, end);
  std::vector<Json> summaries;
  for (const ranked& a : ranking)
    if (a.read)
      summaries.push_back({{"anchor_name", a.anchor},
                           {"order_count", a.orders},
                           {"sales_amount", a.sales},
                           {"refund_amount", a.refunds},
                           {"base_amount", a.bases},
                           {"commission", a.commissions},
                           {"start", start},
                           {"end", end}});
  // Stable, so anchors with equal sales keep their name order.
  std::stable_sort(summaries.begin(), summaries.end(), [](const Json& a, const Json& b) {
    return toInt(a["sales_amount"]) > toInt(b["sales_amount"]);
  });
  Json list = Json::array();
  for (Json& s : summaries)
    list.push_back(std::move(s));
  return ok(std::move(list));
}

} // namespace cv::commission
