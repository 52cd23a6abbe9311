// The order list and detail, and cancellation with the goods put back into stock.
#include "areas/orders/orders.h"

#include "areas/stock/stock.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"

namespace cv::orders {
namespace {

constexpr const char* kOrderFrom = R"(
FROM live_order o)";

// The summary of the lines and the newest shipment are correlated sub-queries of the selected
// columns, so they are computed only for the rows of the page, not for the rows skipped by the
// offset or merely counted.
constexpr const char* kSelectOrders = R"(
SELECT o.*,
       )" CV_ORDER_ITEMS_SUMMARY R"( AS items_summary,
       (SELECT s.express_company
        FROM ship_record s
        WHERE s.order_id = o.id
        ORDER BY s.id DESC
        LIMIT 1) AS express_company,
       (SELECT s.express_no
        FROM ship_record s
        WHERE s.order_id = o.id
        ORDER BY s.id DESC
        LIMIT 1) AS express_no,
       (SELECT s.ship_time
        FROM ship_record s
        WHERE s.order_id = o.id
        ORDER BY s.id DESC
        LIMIT 1) AS ship_time)";

constexpr const char* kSelectOrder = R"(
SELECT o.*,
       )" CV_ORDER_ITEMS_SUMMARY R"( AS items_summary
FROM live_order o
WHERE o.id = ?
  AND o.deleted = 0)";

constexpr const char* kSelectItems = R"(
SELECT *
FROM live_order_item
WHERE order_id = ?
ORDER BY id)";

constexpr const char* kSelectShips = R"(
SELECT *
FROM ship_record
WHERE order_id = ?
ORDER BY id)";

constexpr const char* kSelectAfterSales = R"(
SELECT *
FROM after_sale
WHERE order_id = ?
ORDER BY id DESC)";

constexpr const char* kSelectLogs = R"(
SELECT *
FROM sys_log
WHERE module = '订单'
  AND object_id = ?
ORDER BY id DESC)";

constexpr const char* kSelectLines = R"(
SELECT sku_id, qty
FROM live_order_item
WHERE order_id = ?
ORDER BY id)";

constexpr const char* kCloseOrder = R"(
UPDATE live_order
SET status = '已关闭', updated_at = ?
WHERE id = ?)";

} // namespace

constexpr const char* kSelectOrderState = R"(
SELECT status, order_no
FROM live_order
WHERE id = ?
  AND deleted = 0)";

void addBuyerFilter(queryBuilder& qb, std::string_view buyer) {
  if (trimmed(buyer).empty()) return;
  const std::string like = likeArg(buyer);
  qb.add("(o.buyer_nickname LIKE ? OR o.phone LIKE ? OR o.order_no LIKE ?)", like, like, like);
}

Result<std::optional<orderState>> loadOrderState(Conn& q, int64_t orderId) {
  auto row = CV_TRY(q.queryOne(kSelectOrderState, orderId));
  if (!row) return std::optional<orderState>();
  return std::optional<orderState>(orderState{toStr((*row)["status"]), toStr((*row)["order_no"])});
}

Reply listOrders(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  qb.add("o.deleted = 0");
  if (const int64_t session = int64Param(r, "session_id"); session > 0)
    qb.add("o.session_id = ?", session);
  if (auto v = trimmed(r.queryValue("anchor")); !v.empty())
    qb.add("o.anchor_name LIKE ?", likeArg(v));
  if (auto v = trimmed(r.queryValue("platform")); !v.empty()) qb.add("o.platform = ?", v);
  addBuyerFilter(qb, r.queryValue("buyer"));
  if (auto v = trimmed(r.queryValue("status")); !v.empty()) qb.add("o.status = ?", v);
  if (auto v = trimmed(r.queryValue("is_sample")); !v.empty()) qb.add("o.is_sample = ?", v);
  qb.dateRange("o.created_at", r.queryValue("start"), r.queryValue("end"));
  const std::string from = std::string(kOrderFrom) + qb.where();
  const int64_t total = CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1)" + from, qb.params()));
  Json list = CV_TRY(h.DB.DB().queryMaps(std::string(kSelectOrders) + from +
                                             "\nORDER BY o.id DESC\nLIMIT ? OFFSET ?",
                                         qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(list), total, page));
}

Reply getOrder(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto order = CV_TRY(h.DB.DB().queryOne(kSelectOrder, id));
  if (!order) return fail("订单不存在");
  Json items = CV_TRY(h.DB.DB().queryMaps(kSelectItems, id));
  Json ships = CV_TRY(h.DB.DB().queryMaps(kSelectShips, id));
  Json afterSales = CV_TRY(h.DB.DB().queryMaps(kSelectAfterSales, id));
  Json logs = CV_TRY(h.DB.DB().queryMaps(kSelectLogs, std::to_string(id)));
  return ok({{"order", std::move(*order)},
             {"items", std::move(items)},
             {"ships", std::move(ships)},
             {"after_sales", std::move(afterSales)},
             {"logs", std::move(logs)}});
}

// The status is read inside the transaction, so that two cancellations at the same moment
// cannot both put the goods back.
Reply cancelOrder(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto tx = CV_TRY(h.DB.begin());
  auto state = CV_TRY(loadOrderState(tx, id));
  if (!state) return fail("订单不存在");
  const std::string status = state->status;
  const std::string orderNo = state->order_no;
  if (status != "待发货") return fail("只有待发货订单可以取消，当前状态为「" + status + "」");
  auto lines = tx.queryMaps(kSelectLines, id);
  if (!lines) return fail("读取订单明细失败");
  for (const auto& line : *lines)
    CV_TRY(stock::adjustStock(tx, toInt(line["sku_id"]), toInt(line["qty"]), "订单取消回库",
                              orderNo, "取消订单回补库存"));
  CV_TRY_AS("取消订单失败", tx.exec(kCloseOrder, clock::now(), id));
  CV_TRY_AS("取消订单失败，请重试", tx.commit());
  logAction(h.DB, "订单", "取消订单", std::to_string(id), orderNo + " 库存已回补");
  return ok(message("订单已取消，库存已回补"));
}

} // namespace cv::orders
