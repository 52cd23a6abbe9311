// The rows behind the workbook export of this area's lists.
#include "areas/products/products.h"

#include "common/query_builder.h"

namespace cv::products {
namespace {

// Reads the filtered product list as workbook rows, newest id first; a product's stock is the sum
// over its undeleted SKUs, 0 when it has none.
constexpr const char* kProductsSelect = R"(
SELECT p.code, p.name, p.category, p.unit, p.cost_price, p.sale_price, p.live_price,
       (SELECT COALESCE(SUM(k.stock), 0)
        FROM base_sku k
        WHERE k.product_id = p.id AND k.deleted = 0) AS stock,
       p.warn_stock, COALESCE(s.name, '') AS supplier_name,
       CASE WHEN p.status = 1 THEN '启用' ELSE '停用' END AS status_name,
       p.remark, p.created_at
FROM base_product p
LEFT JOIN base_supplier s ON s.id = p.supplier_id)";

constexpr const char* kProductsOrder = R"(
ORDER BY p.id DESC)";

} // namespace

// The text of listJoins is appended straight to the select, so kProductsSelect must end inside its
// FROM clause.
Result<Json> exportRows(Conn& q, const listFilter& f) {
  queryBuilder qb;
  addListFilter(qb, f);
  return valueRows(q, kProductsSelect + std::string(listJoins(f)), qb, kProductsOrder);
}

} // namespace cv::products
