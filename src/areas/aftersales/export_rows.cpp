// The rows behind the workbook export of this area's lists.
#include "areas/aftersales/aftersales.h"

#include "common/query_builder.h"

namespace cv::aftersales {
namespace {

// The left joins keep a claim whose SKU or product row is gone, with empty name and spec; the
// order must exist.
constexpr const char* kAfterSalesSelect = R"(
SELECT a.order_no, o.buyer_nickname, COALESCE(p.name, '') AS product_name,
       COALESCE(k.spec, '') AS spec, a.type, a.qty, a.refund_amount, a.reason, a.status,
       CASE WHEN a.is_restock = 1 THEN '是' ELSE '否' END AS restock, a.created_at,
       a.handle_time
FROM after_sale a
JOIN live_order o ON o.id = a.order_id
LEFT JOIN base_sku k ON k.id = a.sku_id
LEFT JOIN base_product p ON p.id = k.product_id)";

// Separate from the select so that the filter's conditions fit between them. Newest claims first.
constexpr const char* kAfterSalesOrder = R"(
ORDER BY a.id DESC)";

} // namespace

// Applies the list's filter through addListFilter.
Result<Json> exportRows(Conn& q, const listFilter& f) {
  queryBuilder qb;
  addListFilter(qb, f);
  return valueRows(q, kAfterSalesSelect, qb, kAfterSalesOrder);
}

} // namespace cv::aftersales
