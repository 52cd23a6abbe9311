/*
 * Seeds a product and then a SKU that carries its id, over one connection closed when the call
 * returns.
 */
#include "testing/orders_seed.h"

#include "testing/sqlite_seed.h"

namespace cv::testing {

int64_t seedSku(const std::string& dbPath, const SkuSeed& seed) {
  SqliteSeed db(dbPath);
  // The code counts the rows present before the insert, so the first product gets P1.
  const int64_t productId = db.run(R"(
INSERT INTO base_product(name, code, created_at, updated_at)
VALUES(?, 'P' || (SELECT COUNT(1) + 1 FROM base_product), '2026-01-01 00:00:00',
       '2026-01-01 00:00:00'))",
                                   {seed.product});
  const int64_t skuId =
      db.run(R"(
INSERT INTO base_sku(product_id, sku_code, spec, cost_price, price, stock, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, ?, '2026-01-01 00:00:00', '2026-01-01 00:00:00'))",
             {productId, seed.code, seed.spec, seed.costPrice, seed.price, seed.stock});
  // The default code contains the SKU's own id, which exists only after the insert; id 4 becomes
  // SKU-4.
  if (seed.code.empty())
    db.run("UPDATE base_sku SET sku_code = 'SKU-' || id WHERE id = ?", {skuId});
  return skuId;
}

} // namespace cv::testing
