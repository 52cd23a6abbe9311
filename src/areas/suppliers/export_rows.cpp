// The rows behind the workbook export of this area's lists.
#include "areas/suppliers/suppliers.h"

#include "common/query_builder.h"

namespace cv::suppliers {
namespace {

constexpr const char* kSuppliersSelect = R"(
SELECT name, contact, phone, goods, settle_type, settle_remark
FROM base_supplier)";

constexpr const char* kSuppliersOrder = R"(
ORDER BY id DESC)";

} // namespace

Result<Json> exportRows(Conn& q) {
  queryBuilder qb;
  qb.add("deleted = 0");
  return valueRows(q, kSuppliersSelect, qb, kSuppliersOrder);
}

} // namespace cv::suppliers
