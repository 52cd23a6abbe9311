// Replacements: the orders an exchange ships in place of the goods claimed. Each is a row of
// the order table, so that the packing desk lists, prints and ships it as any order, and a row
// of order_replacement, which keeps it out of every sales figure (see CV_REPLACEMENT_ROW).
#include "areas/orders/orders.h"

#include "areas/skus/skus.h"
#include "areas/stock/stock.h"
#include "base/clock.h"

namespace cv::orders {
namespace {

constexpr const char* kNextSeq = R"(
SELECT COALESCE(MAX(seq), 0) + 1
FROM order_replacement
WHERE original_order_id = ?)";

// The session, buyer, address and customer come from the original order. The row is written
// deleted and shown once it is marked as a replacement: the kept sums' triggers read the mark
// when the row appears, and a row that appeared unmarked would be counted as a sale.
constexpr const char* kInsertReplacement = R"(
INSERT INTO live_order(order_no, session_id, session_title, customer_id, buyer_nickname, phone,
                       address, goods_amount, freight, total_amount, free_shipping, is_sample,
                       order_type, status, anchor_name, platform, remark, deleted, created_at,
                       updated_at)
SELECT ?, session_id, session_title, customer_id, buyer_nickname, phone, address, ?, 0, ?, 1,
       is_sample, order_type, '待发货', anchor_name, platform, ?, 1, ?, ?
FROM live_order
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kInsertMark = R"(
INSERT INTO order_replacement(order_id, after_sale_id, original_order_id, seq)
VALUES(?, ?, ?, ?))";

constexpr const char* kShowOrder = R"(
UPDATE live_order
SET deleted = 0
WHERE id = ?)";

constexpr const char* kInsertLine = R"(
INSERT INTO live_order_item(order_id, product_id, sku_id, product_name, sku_code, spec, qty,
                            price, cost_price, amount)
VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

constexpr const char* kIsReplacement = R"(
SELECT COUNT(1)
FROM order_replacement
WHERE order_id = ?)";

// Conditional, so that of a close and a shipment at the same moment only one takes the order.
constexpr const char* kCloseWaiting = R"(
UPDATE live_order
SET status = '已关闭', updated_at = ?
WHERE id = ?
  AND status = '待发货')";

constexpr const char* kSelectLines = R"(
SELECT sku_id, qty
FROM live_order_item
WHERE order_id = ?
ORDER BY id)";

} // namespace

Result<orderState> createReplacement(Conn& tx, const replacementSpec& spec,
                                     std::string_view actor) {
  const auto sku = CV_TRY(skus::loadSku(tx, spec.sku_id));
  const int64_t seq = CV_TRY(tx.queryInt(kNextSeq, spec.original_order_id));
  const std::string orderNo = spec.original_order_no + "-HH" + std::to_string(seq);
  const std::string at = clock::now();
  const auto inserted =
      CV_TRY(tx.exec(kInsertReplacement, orderNo, spec.amount, spec.amount,
                     "换货补发：" + spec.original_order_no, at, at, spec.original_order_id));
  if (inserted.rowsAffected != 1) return failure("关联订单不存在");
  const int64_t id = inserted.lastInsertId;
  CV_TRY(tx.exec(kInsertMark, id, spec.after_sale_id, spec.original_order_id, seq));
  CV_TRY(tx.exec(kShowOrder, id));
  // The line's unit price is the amount shared over the pieces, whole cents.
  CV_TRY(tx.exec(kInsertLine, id, sku.ProductID, sku.SKUID, sku.ProductName, sku.SKUCode, sku.Spec,
                 spec.qty, spec.amount / spec.qty, sku.CostPrice, spec.amount));
  CV_TRY(stock::adjustStock(tx, sku.SKUID, -spec.qty, "换货出库", orderNo, "换货补发出库", actor));
  return orderState{"待发货", orderNo};
}

Result<bool> isReplacement(Conn& q, int64_t orderId) {
  return CV_TRY(q.queryInt(kIsReplacement, orderId)) > 0;
}

Result<bool> closeReplacement(Conn& tx, int64_t orderId, std::string_view orderNo,
                              std::string_view actor) {
  const auto closed = CV_TRY(tx.exec(kCloseWaiting, clock::now(), orderId));
  if (closed.rowsAffected == 0) return false;
  const Json lines = CV_TRY(tx.queryMaps(kSelectLines, orderId));
  for (const auto& line : lines)
    CV_TRY(stock::adjustStock(tx, toInt(line["sku_id"]), toInt(line["qty"]), "换货取消回库",
                              orderNo, "换货补发取消回补库存", actor));
  return true;
}

} // namespace cv::orders
