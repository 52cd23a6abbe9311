// adjustStock and recordOpeningStock: every row of the ledger, and every change of a SKU's
// stock after its creation.
#include "areas/skus/skus.h"
#include "areas/stock/stock.h"
#include "base/clock.h"
#include "common/limits.h"

#include <cstdio>

namespace cv::stock {
namespace {

// Writes an absolute figure worked out in adjustStock, so the read of the old stock and this write
// must share one transaction.
constexpr const char* kUpdateStock = R"(
UPDATE base_sku
SET stock = ?, updated_at = ?
WHERE id = ?)";

constexpr const char* kInsertFlow = R"(
INSERT INTO stock_flow(product_id, sku_id, change_type, direction, qty, before_qty, after_qty,
                       source_no, operator, remark, create_time)
VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

// `need` is the size of the shortfall request as a positive number, whatever the sign of the
// change.
std::string shortageText(const skus::skuSnapshot& sku, int64_t need) {
  char counts[96];
  // The fixed text takes 30 bytes in UTF-8 and each number at most 20, so the 96-byte buffer holds
  // the longest case.
  std::snprintf(counts, sizeof counts, " 当前库存 %lld，本次需要 %lld",
                static_cast<long long>(sku.Stock), static_cast<long long>(need));
  return "库存不足：" + sku.ProductName + " " + sku.Spec + counts;
}

} // namespace

Result<void> adjustStock(Conn& tx, int64_t skuId, int64_t change, std::string_view changeType,
                         std::string_view sourceNo, std::string_view remark,
                         std::string_view actor) {
  if (change == 0) return {};
  const skus::skuSnapshot sku = CV_TRY(skus::loadSku(tx, skuId));
  const int64_t qty = change < 0 ? -change : change;
  // The checked sum comes before both limits, so an overflowing total is an error and is never
  // compared as a wrapped number.
  const int64_t after = CV_TRY(checkedAdd("库存", sku.Stock, change));
  if (after < 0) return failure(shortageText(sku, qty));
  if (after > kMaxStock)
    return failure("库存超出上限：" + sku.ProductName + " " + sku.Spec + " 库存不能超过 " +
                   std::to_string(kMaxStock));
  const std::string at = clock::now();
  CV_TRY(tx.exec(kUpdateStock, after, at, skuId));
  // qty is stored without a sign and direction carries it: stock 5 with change -5 gives "out", 5,
  // 5, 0. The row shares `at` with the SKU's updated_at.
  CV_TRY(tx.exec(kInsertFlow, sku.ProductID, skuId, changeType, change < 0 ? "out" : "in", qty,
                 sku.Stock, after, sourceNo, actor, remark, at));
  return {};
}

Result<void> recordOpeningStock(Conn& q, int64_t productId, int64_t skuId, int64_t qty,
                                std::string_view sourceNo, std::string_view remark,
                                std::string_view at, std::string_view actor) {
  if (qty <= 0) return {};
  CV_TRY(q.exec(kInsertFlow, productId, skuId, "期初入库", "in", qty, 0, qty, sourceNo, actor,
                remark, at));
  return {};
}

} // namespace cv::stock
