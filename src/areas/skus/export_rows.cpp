// The rows behind the workbook export of this area's lists.
#include "areas/skus/skus.h"

#include "common/query_builder.h"

namespace cv::skus {
namespace {

constexpr const char* kSkusSelect = R"(
SELECT s.sku_code, p.name AS product_name, p.code AS product_code, s.spec, s.cost_price,
       s.price, s.stock, p.warn_stock
FROM base_sku s
JOIN base_product p ON p.id = s.product_id)";

constexpr const char* kSkusOrder = R"(
ORDER BY s.id DESC)";

} // namespace

Result<Json> exportRows(Conn& q, const listFilter& f) {
  queryBuilder qb;
  addListFilter(qb, f);
  return valueRows(q, kSkusSelect, qb, kSkusOrder);
}

} // namespace cv::skus
