// The order list and detail, and cancellation with the goods put back into stock.
#include "areas/orders/orders.h"

#include "areas/stock/stock.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/decode.h"
#include "storage/derived_tables.h"

#include <charconv>
#include <ranges>
#include <vector>

namespace cv::orders {
namespace {

struct printReq {
  std::vector<int64_t> ids;
};
CV_REQUEST_FIELDS(printReq, ids)
CV_REQUEST_RULES(printReq, range("ids", 1, kMaxId, "请选择要打印的订单"))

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
        LIMIT 1) AS ship_time,
       CASE WHEN o.status = '待发货' THEN COALESCE(datetime(o.created_at, ?), '') ELSE '' END
         AS ship_due_at,
       CASE WHEN o.status <> '待发货' THEN 0
            WHEN o.created_at < ? THEN 2
            WHEN o.created_at <= ? THEN 1
            ELSE 0 END AS overdue)";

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

// The replacements shipped for the order's exchanges, and for a replacement the claim and the
// order it replaces.
constexpr const char* kSelectReplacements = R"(
SELECT r.after_sale_id,
       r.order_id AS replacement_id,
       ro.order_no AS replacement_no,
       ro.status AS replacement_status,
       COALESCE((SELECT s.express_no
                 FROM ship_record s
                 WHERE s.order_id = ro.id
                 ORDER BY s.id DESC
                 LIMIT 1), '') AS replacement_express_no
FROM order_replacement r
JOIN live_order ro ON ro.id = r.order_id
WHERE r.original_order_id = ?
ORDER BY r.seq)";

constexpr const char* kSelectReplacementOf = R"(
SELECT r.after_sale_id,
       r.original_order_id,
       o.order_no AS original_order_no
FROM order_replacement r
JOIN live_order o ON o.id = r.original_order_id
WHERE r.order_id = ?)";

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

// `overdue` "1": awaiting shipment and in the deadline's last hours or past it; "2": past it.
void addOverdueFilter(queryBuilder& qb, std::string_view overdue, const shipDeadline& due) {
  if (overdue == "1") qb.add("o.status = '待发货' AND o.created_at <= ?", due.warnFrom);
  if (overdue == "2") qb.add("o.status = '待发货' AND o.created_at < ?", due.overdueBefore);
}

// "3, 8,x,12" as the JSON array [3,8,12]: the whole numbers of a comma-separated list.
Json idListJson(std::string_view list) {
  Json ids = Json::array();
  for (const auto part : std::views::split(list, ',')) {
    const std::string text = trimmed(std::string_view(part.begin(), part.end()));
    int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) ids.push_back(id);
  }
  return ids;
}

} // namespace

constexpr const char* kSelectOrderState = R"(
SELECT status, order_no
FROM live_order
WHERE id = ?
  AND deleted = 0)";

Result<void> addBuyerFilter(Conn& q, queryBuilder& qb, std::string_view buyer) {
  if (trimmed(buyer).empty()) return {};
  return qb.addContains(q, {"o.buyer_nickname", "o.phone", "o.order_no"}, buyer,
                        {.table = "order_search", .rowidCol = "o.id", .pairs = "order_pairs"});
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
    qb.add("o.anchor_name LIKE ? ESCAPE '\\'", likeArg(v));
  if (auto v = trimmed(r.queryValue("platform")); !v.empty()) qb.add("o.platform = ?", v);
  if (auto v = trimmed(r.queryValue("buyer")); !v.empty()) {
    Conn c = h.DB.DB();
    CV_TRY(addBuyerFilter(c, qb, v));
  }
  // With a date range the status is tested on the rows of the range ("+" keeps SQLite off the
  // status index, whose run for a common status covers most of the history).
  const bool dated =
      !trimmed(r.queryValue("start")).empty() || !trimmed(r.queryValue("end")).empty();
  if (auto v = trimmed(r.queryValue("status")); !v.empty())
    qb.add(dated ? "+o.status = ?" : "o.status = ?", v);
  if (auto v = trimmed(r.queryValue("is_sample")); !v.empty()) qb.add("o.is_sample = ?", v);
  // `ids` "3,8,12": only those orders, as a screen asks which of its ticked rows a new filter
  // keeps.
  if (auto v = trimmed(r.queryValue("ids")); !v.empty())
    qb.add("o.id IN (SELECT value FROM json_each(?))", idListJson(v).dump());
  qb.dateRange("o.created_at", r.queryValue("start"), r.queryValue("end"));
  const shipDeadline due = CV_TRY(currentShipDeadline(h.DB));
  addOverdueFilter(qb, r.queryValue("overdue"), due);
  const bool newestFirst = r.queryValue("sort") != "oldest";
  // A buyer fragment that most orders hold, with no other filter: counted, and for the newest
  // first paged, in the search table (which holds exactly the orders with deleted = 0).
  // A rarer one, with no other filter, is counted as it was looked up.
  const auto& common = qb.commonSearch();
  const bool searchOnly = common && qb.conditions() == 2;
  const std::string from = std::string(kOrderFrom) + qb.where();
  // Without a filter the total is the kept one, not a count of every order.
  const int64_t total = qb.conditions() == 1 ? CV_TRY(keptListTotal(h.DB, "orders"))
                        : searchOnly ? CV_TRY(h.DB.DB().queryInt(common->countSql(), common->key))
                        : qb.conditions() == 2 && qb.listedCount()
                            ? *qb.listedCount()
                            : CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1)" + from, qb.params()));
  Params params{"+" + std::to_string(due.hours) + " hours", due.overdueBefore, due.warnFrom};
  const bool pagedInSearch = searchOnly && newestFirst;
  const std::string sql =
      kSelectOrders +
      (pagedInSearch ? kOrderFrom + common->pageWhere() + "\nORDER BY o.id DESC"
                     : from + (newestFirst ? "\nORDER BY o.id DESC\nLIMIT ? OFFSET ?"
                                           : "\nORDER BY o.created_at, o.id\nLIMIT ? OFFSET ?"));
  const Params filters = pagedInSearch ? common->pageParams(page.pageSize, page.offset)
                                       : qb.paramsWith(page.pageSize, page.offset);
  params.insert(params.end(), filters.begin(), filters.end());
  Json list = CV_TRY(h.DB.DB().queryMaps(sql, params));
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
  Json replacements = CV_TRY(h.DB.DB().queryMaps(kSelectReplacements, id));
  auto replacementOf = CV_TRY(h.DB.DB().queryOne(kSelectReplacementOf, id));
  return ok({{"order", std::move(*order)},
             {"items", std::move(items)},
             {"ships", std::move(ships)},
             {"after_sales", std::move(afterSales)},
             {"logs", std::move(logs)},
             {"replacements", std::move(replacements)},
             {"replacement_of", replacementOf ? std::move(*replacementOf) : Json()}});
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
  if (CV_TRY(isReplacement(tx, id))) {
    CV_TRY(closeReplacement(tx, id, orderNo, r.cv_actor));
    CV_TRY_AS("取消订单失败，请重试", tx.commit());
    logAction(h.DB, r.cv_actor, "订单", "取消换货补发", std::to_string(id),
              orderNo + " 库存已回补");
    return ok(message("订单已取消，库存已回补"));
  }
  auto lines = tx.queryMaps(kSelectLines, id);
  if (!lines) return fail("读取订单明细失败");
  for (const auto& line : *lines)
    CV_TRY(stock::adjustStock(tx, toInt(line["sku_id"]), toInt(line["qty"]), "订单取消回库",
                              orderNo, "取消订单回补库存", r.cv_actor));
  CV_TRY_AS("取消订单失败", tx.exec(kCloseOrder, clock::now(), id));
  CV_TRY_AS("取消订单失败，请重试", tx.commit());
  logAction(h.DB, r.cv_actor, "订单", "取消订单", std::to_string(id), orderNo + " 库存已回补");
  return ok(message("订单已取消，库存已回补"));
}

// The printable parts of many orders at once, in the order asked for; unknown ids are left out.
Reply printOrders(Handler& h, Request& r) {
  const auto req = CV_TRY(decodeBody<printReq>(r, "请选择要打印的订单"));
  if (req.ids.empty()) return fail("请选择要打印的订单");
  if (req.ids.size() > 200) return fail("一次最多打印 200 单");
  Json list = Json::array();
  for (const int64_t id : req.ids) {
    auto order = CV_TRY(h.DB.DB().queryOne(kSelectOrder, id));
    if (!order) continue;
    Json items = CV_TRY(h.DB.DB().queryMaps(kSelectItems, id));
    Json ships = CV_TRY(h.DB.DB().queryMaps(kSelectShips, id));
    list.push_back(
        {{"order", std::move(*order)}, {"items", std::move(items)}, {"ships", std::move(ships)}});
  }
  return ok({{"list", std::move(list)}});
}

} // namespace cv::orders
