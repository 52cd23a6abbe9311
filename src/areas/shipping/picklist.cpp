// The pick list: what to take off the shelves for the orders awaiting shipment, summed per SKU.
#include "areas/shipping/shipping.h"

#include "areas/orders/orders.h"
#include "areas/shipping/ship_records.h"
#include "common/paging.h"
#include "common/settings.h"

#include <limits>

namespace cv::shipping {
namespace {

// The line's own copies of name, spec and code: the goods as they were sold (the largest, where
// the lines of one SKU differ).
constexpr const char* kPickLinesSelect = R"(
SELECT i.sku_id, MAX(i.sku_code) AS sku_code, MAX(i.product_name) AS product_name,
       MAX(i.spec) AS spec, SUM(i.qty) AS qty, COUNT(DISTINCT i.order_id) AS orders,
       COALESCE(MAX(k.stock), 0) AS stock
FROM live_order o
JOIN live_order_item i ON i.order_id = o.id
LEFT JOIN base_sku k ON k.id = i.sku_id)";
// The WHERE text goes between the select and this part, so the filter decides which orders are
// summed before grouping by SKU. The sort names are the select's aliases.
constexpr const char* kPickLinesOrder = R"(
GROUP BY i.sku_id
ORDER BY product_name, spec, sku_code)";

// Pieces come from a subquery per order rather than a join to the lines, because a join would
// repeat an order once per line and COUNT(1) would count lines. An order with three lines counts
// as 1 here. COALESCE turns the missing sum into 0 when no order matches.
std::string pickTotalsSql(const queryBuilder& qb) {
  return std::string("SELECT COUNT(1) AS orders, COUNT(DISTINCT ") + kBuyerKey +
         ") AS buyers,\n"
         "       COALESCE(SUM((SELECT SUM(i.qty)\n"
         "                     FROM live_order_item i\n"
         "                     WHERE i.order_id = o.id)), 0) AS qty\n"
         "FROM live_order o" +
         qb.where();
}

// The buyer stays empty and the deadline is a blank one: addWaitingFilter reads the deadline only
// for overdue_only, which is false here.
queryBuilder pickFilter(int64_t session, std::string_view start, std::string_view end) {
  queryBuilder qb;
  addWaitingFilter(qb, {session, "", std::string(start), std::string(end)}, {});
  return qb;
}

} // namespace

Reply pickList(Handler& h, Request& r) {
  const queryBuilder qb =
      pickFilter(int64Param(r, "session_id"), r.queryValue("start"), r.queryValue("end"));
  auto totals = CV_TRY(h.DB.DB().queryOne(pickTotalsSql(qb), qb.params()));
  Json lines = CV_TRY(h.DB.DB().queryMaps(
      std::string(kPickLinesSelect) + qb.where() + kPickLinesOrder, qb.params()));
  Json answer = totals ? std::move(*totals) : Json{{"orders", 0}, {"buyers", 0}, {"qty", 0}};
  answer["lines"] = std::move(lines);
  return ok(std::move(answer));
}

Result<Json> pickListRows(Handler& h, const packingSheetFilter& f) {
  // The session arrives as text; one that yields no number from 1 up becomes 0, which adds no
  // session condition.
  const queryBuilder qb =
      pickFilter(wholeNumberIn(f.session_id, 1, std::numeric_limits<int64_t>::max()).value_or(0),
                 f.start, f.end);
  const Json lines = CV_TRY(h.DB.DB().queryMaps(
      std::string(kPickLinesSelect) + qb.where() + kPickLinesOrder, qb.params()));
  Json rows = Json::array();
  // Cells are positional, so their order must stay the workbook's column order.
  for (const Json& l : lines)
    rows.push_back(
        {l["product_name"], l["spec"], l["sku_code"], l["qty"], l["orders"], l["stock"]});
  return rows;
}

} // namespace cv::shipping
