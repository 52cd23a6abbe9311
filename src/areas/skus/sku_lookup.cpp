// loadSku: the one lookup that stock movements go through.
#include "areas/skus/skus.h"

namespace cv::skus {
namespace {

// The inner join and both deleted flags mean that a live SKU of a deleted product yields no row.
constexpr const char* kSelectSnapshot = R"(
SELECT s.id, s.product_id, s.sku_code, s.spec, s.cost_price, s.price, s.stock,
       p.name AS product_name, p.code AS product_code, p.unit
FROM base_sku s
JOIN base_product p ON p.id = s.product_id
WHERE s.id = ?
  AND s.deleted = 0
  AND p.deleted = 0)";

} // namespace

// A database error leaves through CV_TRY; an absent row becomes the one text for unknown and
// deleted alike.
Result<skuSnapshot> loadSku(Conn& q, int64_t skuId) {
  auto row = CV_TRY(q.queryOne(kSelectSnapshot, skuId));
  if (!row) return failure("商品 SKU 不存在或已删除");
  const Json& r = *row;
  // Designated initializers must follow the declaration order of skuSnapshot, so reordering its
  // fields means reordering these.
  return skuSnapshot{
      .SKUID = toInt(r["id"]),
      .ProductID = toInt(r["product_id"]),
      .SKUCode = toStr(r["sku_code"]),
      .Spec = toStr(r["spec"]),
      .CostPrice = toInt(r["cost_price"]),
      .Price = toInt(r["price"]),
      .Stock = toInt(r["stock"]),
      .ProductName = toStr(r["product_name"]),
      .ProductCode = toStr(r["product_code"]),
      .Unit = toStr(r["unit"]),
  };
}

} // namespace cv::skus
