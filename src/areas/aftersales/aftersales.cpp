#include "areas/aftersales/aftersales.h"

#include "areas/orders/orders.h"
#include "areas/skus/skus.h"
#include "areas/stock/stock.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "common/value_sets.h"
#include "http/decode.h"

#include <algorithm>
#include <array>

namespace cv::aftersales {
namespace {

// What an exchange sends instead; zero members take the claimed SKU and quantity.
struct replacementReq {
  int64_t sku_id = 0;
  int64_t qty = 0;
};
CV_REQUEST_FIELDS(replacementReq, sku_id, qty)

struct afterSaleReq {
  int64_t order_id = 0;
  int64_t sku_id = 0;
  std::string type;
  int64_t qty = 0;
  int64_t refund_amount = 0;
  std::string reason;
  bool is_restock = false;
  std::string remark;
  replacementReq replacement;
  int64_t price_difference = 0; // cents; negative: money back to the buyer
  std::string mode;
};
CV_REQUEST_FIELDS(afterSaleReq, order_id, sku_id, type, qty, refund_amount, reason, is_restock,
                  remark, replacement, price_difference, mode)
CV_REQUEST_RULES(afterSaleReq, lines("reason", "售后原因", 200), lines("remark", "备注", 200),
                 range("price_difference", -1e10, 1e10, "换货差价不能超过 1 亿元"))

// 先退后换: the replacement ships once the return has arrived; 先换后退: at once.
inline constexpr std::array<std::string_view, 2> exchangeModes{"先退后换", "先换后退"};

struct afterSaleStatusReq {
  std::string status;
};
CV_REQUEST_FIELDS(afterSaleStatusReq, status)

// The claim's SKU and product are optional: a claim keeps showing after its SKU or product
// was deleted, with empty names when the row itself is gone.
constexpr const char* kListFrom = R"(
FROM after_sale a
JOIN live_order o ON o.id = a.order_id
LEFT JOIN base_sku k ON k.id = a.sku_id
LEFT JOIN base_product p ON p.id = k.product_id)";

// The exchange's terms and its replacement are joined for the rows of the page only.
constexpr const char* kListColumns = R"(
SELECT a.*,
       o.buyer_nickname,
       o.phone,
       o.total_amount,
       o.status AS order_status,
       o.session_title,
       COALESCE(k.sku_code, '') AS sku_code,
       COALESCE(k.spec, '') AS spec,
       COALESCE(p.name, '') AS product_name,
       COALESCE(x.mode, '') AS exchange_mode,
       COALESCE(x.price_difference, 0) AS price_difference,
       COALESCE(x.sku_id, 0) AS replacement_sku_id,
       COALESCE(x.qty, 0) AS replacement_qty,
       COALESCE(r.order_id, 0) AS replacement_id,
       COALESCE(ro.order_no, '') AS replacement_no,
       COALESCE(ro.status, '') AS replacement_status,
       COALESCE((SELECT s.express_no
                 FROM ship_record s
                 WHERE s.order_id = ro.id
                 ORDER BY s.id DESC
                 LIMIT 1), '') AS replacement_express_no)";

constexpr const char* kListReplacements = R"(
LEFT JOIN after_sale_exchange x ON x.after_sale_id = a.id
LEFT JOIN order_replacement r ON r.after_sale_id = a.id
LEFT JOIN live_order ro ON ro.id = r.order_id)";

// The id is unique, so rows keep one fixed order across pages; created_at can be equal for two
// claims.
constexpr const char* kListOrder = R"(
ORDER BY a.id DESC
LIMIT ? OFFSET ?)";

constexpr const char* kSelectOrder = R"(
SELECT order_no, status, total_amount
FROM live_order
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kFirstLineSku = R"(
SELECT sku_id
FROM live_order_item
WHERE order_id = ?
ORDER BY id
LIMIT 1)";

// Adds up the lines because one SKU may stand on several: two lines of 2 give 4. A SKU that is not
// in the order gives 0 rather than null, which createAfterSale relies on.
constexpr const char* kBoughtQty = R"(
SELECT COALESCE(SUM(qty), 0)
FROM live_order_item
WHERE order_id = ?
  AND sku_id = ?)";

constexpr const char* kInsertClaim = R"(
INSERT INTO after_sale(order_id, order_no, sku_id, type, qty, refund_amount, reason, status,
                       is_restock, remark, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, ?, ?, '待处理', ?, ?, ?, ?))";

constexpr const char* kInsertExchange = R"(
INSERT INTO after_sale_exchange(after_sale_id, mode, sku_id, qty, price_difference)
VALUES(?, ?, ?, ?, ?))";

// An exchange's terms and its replacement, if one was made.
constexpr const char* kSelectExchange = R"(
SELECT x.mode,
       x.sku_id,
       x.qty,
       x.price_difference,
       COALESCE(r.order_id, 0) AS replacement_id,
       COALESCE(ro.order_no, '') AS replacement_no,
       COALESCE(ro.status, '') AS replacement_status
FROM after_sale_exchange x
LEFT JOIN order_replacement r ON r.after_sale_id = x.after_sale_id
LEFT JOIN live_order ro ON ro.id = r.order_id
WHERE x.after_sale_id = ?)";

constexpr const char* kSetOrderStatus = R"(
UPDATE live_order
SET status = ?,
    updated_at = ?
WHERE id = ?)";

constexpr const char* kSelectClaim = R"(
SELECT order_id, sku_id, type, qty, refund_amount, is_restock, status, order_no
FROM after_sale
WHERE id = ?)";

constexpr const char* kSetClaimStatus = R"(
UPDATE after_sale
SET status = ?,
    handle_time = ?,
    updated_at = ?
WHERE id = ?)";

// Selects by the stored status, so a claim counts here only once it has been marked 已完成.
constexpr const char* kCompletedRefunds = R"(
SELECT COALESCE(SUM(refund_amount), 0)
FROM after_sale
WHERE order_id = ?
  AND status = '已完成')";

constexpr const char* kSetOrderRefund = R"(
UPDATE live_order
SET refund_amount = ?,
    status = ?,
    updated_at = ?
WHERE id = ?)";

constexpr const char* kSelectOrderStatus = R"(
SELECT status
FROM live_order
WHERE id = ?)";

constexpr const char* kCountShipments = R"(
SELECT COUNT(1)
FROM ship_record
WHERE order_id = ?)";

// The types that put the order into 退款中 at registration; an exchange (换货) leaves the order's
// status alone.
bool isRefund(std::string_view type) {
  return type == "仅退款" || type == "退货退款";
}

// Books a completed claim on its order: returned goods back into stock (not for a refund
// without return), the order's refund set to all its completed refunds, and the status that
// follows from them. Runs inside the caller's transaction, after the claim itself is marked;
// the ledger row names `actor`.
// An exchange with terms of its own books the goods sent back as "换货退回入库"; one without
// (registered before exchanges shipped a replacement) as any return.
Result<void> completeClaim(Transaction& tx, const Json& claim, bool exchange, const std::string& at,
                           std::string_view actor) {
  const int64_t orderId = toInt(claim["order_id"]);
  const std::string type = toStr(claim["type"]);
  const char* restockType = exchange ? "换货退回入库" : "售后退货回库";
  if (toInt(claim["is_restock"]) == 1 && type != "仅退款")
    CV_TRY(stock::adjustStock(tx, toInt(claim["sku_id"]), toInt(claim["qty"]), restockType,
                              toStr(claim["order_no"]), restockType, actor));
  const int64_t refunded = CV_TRY(tx.queryInt(kCompletedRefunds, orderId));
  std::string status = "已发货";
  if (refunded >= 1)
    status = "已退款";
  else if (type == "换货") {
    auto order = CV_TRY(tx.queryOne(kSelectOrderStatus, orderId));
    status = order ? toStr((*order)["status"]) : "";
  }
  CV_TRY(tx.exec(kSetOrderRefund, refunded, status, at, orderId));
  return {};
}

// A rejected refund no longer holds the order: it goes back to waiting for shipment, or to
// shipped when a parcel already went out. Orders in any other status are left alone.
Result<void> rejectClaim(Transaction& tx, int64_t orderId, const std::string& at) {
  auto order = CV_TRY(tx.queryOne(kSelectOrderStatus, orderId));
  // An exchange does not set 退款中, so rejecting one on an order without a pending refund ends here.
  if (!order || toStr((*order)["status"]) != "退款中") return {};
  const int64_t shipments = CV_TRY(tx.queryInt(kCountShipments, orderId));
  CV_TRY(tx.exec(kSetOrderStatus, shipments > 0 ? "已发货" : "待发货", at, orderId));
  return {};
}

// The replacement of exchange `claimId`, made now: its amount is the price difference the buyer
// pays, 0 when the buyer pays nothing more.
Result<orders::orderState> shipReplacement(Transaction& tx, int64_t claimId, int64_t orderId,
                                           const std::string& orderNo, const Json& exchange,
                                           std::string_view actor) {
  const int64_t difference = toInt(exchange["price_difference"]);
  return orders::createReplacement(tx,
                                   {.original_order_id = orderId,
                                    .original_order_no = orderNo,
                                    .after_sale_id = claimId,
                                    .sku_id = toInt(exchange["sku_id"]),
                                    .qty = toInt(exchange["qty"]),
                                    .amount = std::max<int64_t>(difference, 0)},
                                   actor);
}

// What a status change does to the replacement of an exchange: once it has shipped the claim
// can only complete; a rejection closes one still waiting and puts its goods back; the claim
// of 先退后换 makes it when the return has arrived (处理中, or 已完成 at once).
Result<void> moveReplacement(Transaction& tx, int64_t claimId, const Json& claim,
                             const Json& exchange, const std::string& status,
                             std::string_view actor) {
  const int64_t replacementId = toInt(exchange["replacement_id"]);
  const std::string replacementStatus = toStr(exchange["replacement_status"]);
  const bool shipped =
      replacementId > 0 && replacementStatus != "待发货" && replacementStatus != "已关闭";
  if (shipped && status != "已完成") return failure("换货商品已发出，该售后只能完成");
  if (status == "已拒绝" && replacementStatus == "待发货" &&
      !CV_TRY(
          orders::closeReplacement(tx, replacementId, toStr(exchange["replacement_no"]), actor)))
    return failure("换货商品已发出，该售后只能完成");
  const bool arrived = status == "处理中" || status == "已完成";
  if (replacementId == 0 && arrived && toStr(exchange["mode"]) == "先退后换")
    CV_TRY(shipReplacement(tx, claimId, toInt(claim["order_id"]), toStr(claim["order_no"]),
                           exchange, actor));
  return {};
}

} // namespace

void addListFilter(queryBuilder& qb, const listFilter& f) {
  if (!f.type.empty()) qb.add("a.type = ?", f.type);
  if (!f.status.empty()) qb.add("a.status = ?", f.status);
  if (!f.keyword.empty())
    qb.add("(a.order_no LIKE ? ESCAPE '\\' OR a.reason LIKE ? ESCAPE '\\' OR o.buyer_nickname LIKE "
           "? ESCAPE '\\')",
           likeArg(f.keyword), likeArg(f.keyword), likeArg(f.keyword));
  qb.dateRange("a.created_at", f.start, f.end);
}

Reply listAfterSales(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  addListFilter(qb, {.type = trimmed(r.queryValue("type")),
                     .status = trimmed(r.queryValue("status")),
                     .keyword = trimmed(r.queryValue("keyword")),
                     .start = r.queryValue("start"),
                     .end = r.queryValue("end")});
  const std::string from = std::string(kListFrom) + qb.where();
  const int64_t total = CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1)" + from, qb.params()));
  const std::string listed = std::string(kListFrom) + kListReplacements + qb.where();
  Json rows = CV_TRY(h.DB.DB().queryMaps(kListColumns + listed + kListOrder,
                                         qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(rows), total, page));
}

Reply createAfterSale(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<afterSaleReq>(r));
  CV_TRY(checkQty("退回商品数量", req.qty));
  CV_TRY(checkAmount("退款金额", req.refund_amount));
  if (req.order_id <= 0) return fail("请选择关联订单");
  if (!contains(afterSaleTypes, req.type)) return fail("请选择售后类型");
  if (req.qty < 1) return fail("退回商品数量必须大于 0");
  if (req.refund_amount < 0) return fail("退款金额不能为负数");
  const std::string reason = trimmed(req.reason);
  if (reason.empty()) return fail("请填写售后原因");
  const bool exchange = req.type == "换货";
  const std::string mode = req.mode.empty() ? "先退后换" : req.mode;
  if (exchange && !contains(exchangeModes, mode)) return fail("请选择换货方式");
  if (exchange && req.replacement.qty < 0) return fail("换货数量必须大于 0");
  if (exchange) CV_TRY(checkQty("换货数量", req.replacement.qty));
  // A price difference in the buyer's favour is refunded on the order as the claim's refund.
  const int64_t refund =
      req.refund_amount + (exchange ? std::max<int64_t>(-req.price_difference, 0) : 0);
  // The order checks read inside the transaction, so that the order cannot be closed or
  // amended between the check and the claim that marks it refunding.
  auto tx = CV_TRY(h.DB.begin());
  auto order = CV_TRY(tx.queryOne(kSelectOrder, req.order_id));
  if (!order) return fail("关联订单不存在");
  const std::string orderNo = toStr((*order)["order_no"]);
  if (toStr((*order)["status"]) == "已关闭") return fail("已关闭订单不能登记售后");
  if (CV_TRY(orders::isReplacement(tx, req.order_id))) return fail("换货补发单不能登记售后");
  if (refund > toInt((*order)["total_amount"])) return fail("退款金额不能大于订单实付金额");
  int64_t skuId = req.sku_id;
  if (skuId < 1) {
    auto first = CV_TRY(tx.queryOne(kFirstLineSku, req.order_id));
    skuId = first ? toInt((*first)["sku_id"]) : 0;
  }
  const int64_t bought = skuId > 0 ? CV_TRY(tx.queryInt(kBoughtQty, req.order_id, skuId)) : 0;
  if (skuId <= 0 || bought == 0) return fail("售后商品必须属于该订单");
  if (req.qty > bought) return fail("退回数量不能大于该商品购买数量 " + std::to_string(bought));
  const Json terms = {{"mode", mode},
                      {"sku_id", req.replacement.sku_id > 0 ? req.replacement.sku_id : skuId},
                      {"qty", req.replacement.qty > 0 ? req.replacement.qty : req.qty},
                      {"price_difference", req.price_difference}};
  if (exchange) CV_TRY(skus::loadSku(tx, toInt(terms["sku_id"])));
  const std::string at = clock::now();
  const auto inserted = CV_TRY_AS(
      "保存售后记录失败", tx.exec(kInsertClaim, req.order_id, orderNo, skuId, req.type, req.qty,
                                  refund, reason, req.is_restock, req.remark, at, at));
  const int64_t id = inserted.lastInsertId;
  if (isRefund(req.type) && !tx.exec(kSetOrderStatus, "退款中", at, req.order_id))
    return fail("保存售后记录失败");
  if (exchange)
    CV_TRY_AS("保存售后记录失败", tx.exec(kInsertExchange, id, mode, toInt(terms["sku_id"]),
                                          toInt(terms["qty"]), req.price_difference));
  if (exchange && mode == "先换后退")
    CV_TRY(shipReplacement(tx, id, req.order_id, orderNo, terms, r.cv_actor));
  CV_TRY_AS("保存售后记录失败，请重试", tx.commit());
  logAction(h.DB, r.cv_actor, "售后", "登记售后", std::to_string(id),
            orderNo + " " + req.type + " " + std::to_string(req.qty) + " 件，退款 " +
                std::to_string(refund) + " 分");
  return ok({{"id", id}});
}

Reply updateAfterSaleStatus(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<afterSaleStatusReq>(r, "请选择正确的处理状态"));
  if (!contains(afterSaleStatuses, req.status)) return fail("请选择正确的处理状态");
  const int64_t id = int64Param(r, "id");
  // The claim is read inside the transaction: two requests finishing the same claim must not
  // both pass the "already finished" check and restock twice.
  auto tx = CV_TRY(h.DB.begin());
  auto claim = CV_TRY(tx.queryOne(kSelectClaim, id));
  if (!claim) return fail("售后记录不存在");
  const std::string current = toStr((*claim)["status"]);
  if (current == req.status) return fail("售后记录已处于该状态");
  if (current == "已完成" || current == "已拒绝") return fail("已结束的售后记录不能再次变更状态");
  const auto exchange = CV_TRY(tx.queryOne(kSelectExchange, id));
  if (exchange) CV_TRY(moveReplacement(tx, id, *claim, *exchange, req.status, r.cv_actor));
  const std::string at = clock::now();
  CV_TRY_AS("更新售后状态失败", tx.exec(kSetClaimStatus, req.status, at, at, id));
  if (req.status == "已完成")
    CV_TRY(completeClaim(tx, *claim, exchange.has_value(), at, r.cv_actor));
  if (req.status == "已拒绝") CV_TRY(rejectClaim(tx, toInt((*claim)["order_id"]), at));
  CV_TRY_AS("更新售后状态失败，请重试", tx.commit());
  logAction(h.DB, r.cv_actor, "售后", "处理售后", std::to_string(id),
            toStr((*claim)["order_no"]) + " 状态变更为 " + req.status);
  return ok(message("售后状态已更新"));
}

} // namespace cv::aftersales
