// The rows behind the workbook export of this area's lists.
#include "areas/suppliers/suppliers.h"

#include "common/query_builder.h"

namespace cv::suppliers {
namespace {

constexpr const char* kSuppliersSelect = R"(
SELECT s.name, s.contact, s.phone, s.goods, s.settle_type, s.settle_remark
FROM base_supplier s)";

constexpr const char* kSuppliersOrder = R"(
ORDER BY s.id DESC)";

} // namespace

Result<Json> exportRows(Conn& q, const listFilter& f) {
  queryBuilder qb;
  addListFilter(qb, f);
  return valueRows(q, kSuppliersSelect, qb, kSuppliersOrder);
}

} // namespace cv::suppliers
