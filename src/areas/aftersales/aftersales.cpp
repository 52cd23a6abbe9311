#include "areas/aftersales/aftersales.h"

#include "areas/stock/stock.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "common/value_sets.h"
#include "http/decode.h"

namespace cv::aftersales {
namespace {

struct afterSaleReq {
  int64_t order_id = 0;
  int64_t sku_id = 0;
  std::string type;
  int64_t qty = 0;
  int64_t refund_amount = 0;
  std::string reason;
  bool is_restock = false;
  std::string remark;
};
CV_REQUEST_FIELDS(afterSaleReq, order_id, sku_id, type, qty, refund_amount, reason, is_restock,
                  remark)
CV_REQUEST_RULES(afterSaleReq, lines("reason", "售后原因", 200), lines("remark", "备注", 200))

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

constexpr const char* kListColumns = R"(
SELECT a.*,
       o.buyer_nickname,
       o.phone,
       o.total_amount,
       o.status AS order_status,
       o.session_title,
       COALESCE(k.sku_code, '') AS sku_code,
       COALESCE(k.spec, '') AS spec,
       COALESCE(p.name, '') AS product_name)";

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

constexpr const char* kBoughtQty = R"(
SELECT COALESCE(SUM(qty), 0)
FROM live_order_item
WHERE order_id = ?
  AND sku_id = ?)";

constexpr const char* kInsertClaim = R"(
INSERT INTO after_sale(order_id, order_no, sku_id, type, qty, refund_amount, reason, status,
                       is_restock, remark, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, ?, ?, '待处理', ?, ?, ?, ?))";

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

bool isRefund(std::string_view type) {
  return type == "仅退款" || type == "退货退款";
}

// Books a completed claim on its order: returned goods back into stock (not for a refund
// without return), the order's refund set to all its completed refunds, and the status that
// follows from them. Runs inside the caller's transaction, after the claim itself is marked;
// the ledger row names `actor`.
Result<void> completeClaim(Transaction& tx, const Json& claim, const std::string& at,
                           std::string_view actor) {
  const int64_t orderId = toInt(claim["order_id"]);
  const std::string type = toStr(claim["type"]);
  if (toInt(claim["is_restock"]) == 1 && type != "仅退款")
    CV_TRY(stock::adjustStock(tx, toInt(claim["sku_id"]), toInt(claim["qty"]), "售后退货回库",
                              toStr(claim["order_no"]), "售后退货回库", actor));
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
  if (!order || toStr((*order)["status"]) != "退款中") return {};
  const int64_t shipments = CV_TRY(tx.queryInt(kCountShipments, orderId));
  CV_TRY(tx.exec(kSetOrderStatus, shipments > 0 ? "已发货" : "待发货", at, orderId));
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
  Json rows = CV_TRY(h.DB.DB().queryMaps(kListColumns + from + kListOrder,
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
  // The order checks read inside the transaction, so that the order cannot be closed or
  // amended between the check and the claim that marks it refunding.
  auto tx = CV_TRY(h.DB.begin());
  auto order = CV_TRY(tx.queryOne(kSelectOrder, req.order_id));
  if (!order) return fail("关联订单不存在");
  const std::string orderNo = toStr((*order)["order_no"]);
  if (toStr((*order)["status"]) == "已关闭") return fail("已关闭订单不能登记售后");
  if (req.refund_amount > toInt((*order)["total_amount"]))
    return fail("退款金额不能大于订单实付金额");
  int64_t skuId = req.sku_id;
  if (skuId < 1) {
    auto first = CV_TRY(tx.queryOne(kFirstLineSku, req.order_id));
    skuId = first ? toInt((*first)["sku_id"]) : 0;
  }
  const int64_t bought = skuId > 0 ? CV_TRY(tx.queryInt(kBoughtQty, req.order_id, skuId)) : 0;
  if (skuId <= 0 || bought == 0) return fail("售后商品必须属于该订单");
  if (req.qty > bought) return fail("退回数量不能大于该商品购买数量 " + std::to_string(bought));
  const std::string at = clock::now();
  const auto inserted = CV_TRY_AS(
      "保存售后记录失败", tx.exec(kInsertClaim, req.order_id, orderNo, skuId, req.type, req.qty,
                                  req.refund_amount, reason, req.is_restock, req.remark, at, at));
  if (isRefund(req.type) && !tx.exec(kSetOrderStatus, "退款中", at, req.order_id))
    return fail("保存售后记录失败");
  CV_TRY_AS("保存售后记录失败，请重试", tx.commit());
  const int64_t id = inserted.lastInsertId;
  logAction(h.DB, r.cv_actor, "售后", "登记售后", std::to_string(id),
            orderNo + " " + req.type + " " + std::to_string(req.qty) + " 件，退款 " +
                std::to_string(req.refund_amount) + " 分");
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
  const std::string at = clock::now();
  CV_TRY_AS("更新售后状态失败", tx.exec(kSetClaimStatus, req.status, at, at, id));
  if (req.status == "已完成") CV_TRY(completeClaim(tx, *claim, at, r.cv_actor));
  if (req.status == "已拒绝") CV_TRY(rejectClaim(tx, toInt((*claim)["order_id"]), at));
  CV_TRY_AS("更新售后状态失败，请重试", tx.commit());
  logAction(h.DB, r.cv_actor, "售后", "处理售后", std::to_string(id),
            toStr((*claim)["order_no"]) + " 状态变更为 " + req.status);
  return ok(message("售后状态已更新"));
}

} // namespace cv::aftersales
