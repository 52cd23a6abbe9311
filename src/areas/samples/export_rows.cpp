// The rows behind the workbook export of this area's lists.
#include "areas/samples/samples.h"

#include "common/query_builder.h"

namespace cv::samples {
namespace {

// The left joins keep a record whose product or SKU row is missing, and COALESCE turns its absent
// names into empty text. The order of these columns is the order of the cells, so moving one
// shifts the workbook.
constexpr const char* kSamplesSelect = R"(
SELECT r.anchor_name, COALESCE(p.name, '') AS product_name, COALESCE(s.sku_code, '') AS sku_code,
       COALESCE(s.spec, '') AS spec, r.qty_borrow, r.qty_return, r.loss_qty, r.loss_amount,
       r.borrow_time, r.expected_return_time, r.return_time, r.status
FROM sample_record r
LEFT JOIN base_product p ON p.id = r.product_id
LEFT JOIN base_sku s ON s.id = r.sku_id)";

constexpr const char* kSamplesOrder = R"(
ORDER BY r.id DESC)";

} // namespace

Result<Json> exportRows(Conn& q, const listFilter& f) {
  queryBuilder qb;
  addListFilter(qb, f);
  return valueRows(q, kSamplesSelect, qb, kSamplesOrder);
}

} // namespace cv::samples
