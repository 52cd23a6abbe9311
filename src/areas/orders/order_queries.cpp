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

// Unfiltered, the order list holds every live order, whose number list_total keeps.
constexpr ListCount kOrderCount{.from = kOrderFrom, .keptTotal = "orders"};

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

Result<void> addListFilter(Conn& q, queryBuilder& qb, const listFilter& f) {
  qb.scope("o.deleted = 0");
  if (!f.session_id.empty()) {
    // A whole number is bound as one; any other text is compared as it is (and matches none).
    if (const int64_t session = parseIntDefault(f.session_id, 0);
        std::to_string(session) == f.session_id)
      qb.add("o.session_id = ?", session);
    else
      qb.add("o.session_id = ?", f.session_id);
  }
  if (!f.anchor.empty()) qb.add("o.anchor_name LIKE ? ESCAPE '\\'", likeArg(f.anchor));
  if (!f.platform.empty()) qb.add("o.platform = ?", f.platform);
  CV_TRY(addBuyerFilter(q, qb, f.buyer));
  // With a date range the status is tested on the rows of the range ("+" keeps SQLite off the
  // status index, whose run for a common status covers most of the history).
  const bool dated = !trimmed(f.start).empty() || !trimmed(f.end).empty();
  if (!f.status.empty()) qb.add(dated ? "+o.status = ?" : "o.status = ?", f.status);
  if (!f.is_sample.empty()) qb.add("o.is_sample = ?", f.is_sample);
  if (!f.ids.empty()) qb.add("o.id IN (SELECT value FROM json_each(?))", idListJson(f.ids).dump());
  qb.dateRange("o.created_at", f.start, f.end);
  addOverdueFilter(qb, f.overdue, f.due);
  return {};
}

Reply listOrders(Handler& h, Request& r) {
  const Page page = pageParams(r);
  const int64_t session = int64Param(r, "session_id");
  const listFilter filter{.session_id = session > 0 ? std::to_string(session) : "",
                          .anchor = trimmed(r.queryValue("anchor")),
                          .platform = trimmed(r.queryValue("platform")),
                          .buyer = trimmed(r.queryValue("buyer")),
                          .status = trimmed(r.queryValue("status")),
                          .is_sample = trimmed(r.queryValue("is_sample")),
                          .ids = trimmed(r.queryValue("ids")),
                          .overdue = r.queryValue("overdue"),
                          .start = r.queryValue("start"),
                          .end = r.queryValue("end"),
                          .due = CV_TRY(currentShipDeadline(h.DB))};
  const shipDeadline& due = filter.due;
  queryBuilder qb;
  {
    Conn c = h.DB.DB();
    CV_TRY(addListFilter(c, qb, filter));
  }
  const bool newestFirst = r.queryValue("sort") != "oldest";
  // A buyer fragment that most orders hold, with no other filter: counted, and for the newest
  // first paged, in the search table (which holds exactly the orders with deleted = 0).
  // A rarer one, with no other filter, is counted as it was looked up.
  const auto& common = qb.commonSearch();
  const bool searchOnly = common && qb.onlySearch();
  const std::string from = std::string(kOrderFrom) + qb.where();
  const int64_t total = CV_TRY(listTotal(h.DB, qb, kOrderCount));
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
