// The rows behind the workbook export of this area's lists.
#include "areas/skus/skus.h"

#include "common/query_builder.h"

namespace cv::skus {
namespace {

// The select order is the cell order of a row, so moving or inserting a column here shifts the
// workbook's cells.
constexpr const char* kSkusSelect = R"(
SELECT k.sku_code, p.name AS product_name, p.code AS product_code, k.spec, k.cost_price,
       k.price, k.stock, p.warn_stock
FROM base_sku k
JOIN base_product p ON p.id = k.product_id)";

constexpr const char* kSkusOrder = R"(
ORDER BY k.id DESC)";

} // namespace

// The keyword is used as given, without trimming; an empty one leaves just the filter on deleted
// rows. There is no LIMIT, so all matches are returned.
Result<Json> exportRows(Conn& q, std::string_view keyword) {
  queryBuilder qb;
  qb.add("k.deleted = 0 AND p.deleted = 0");
  if (!keyword.empty()) {
    const std::string like = likeArg(keyword);
    qb.add(
        "(k.sku_code LIKE ? ESCAPE '\\' OR k.spec LIKE ? ESCAPE '\\' OR p.name LIKE ? ESCAPE '\\')",
        like, like, like);
  }
  return valueRows(q, kSkusSelect, qb, kSkusOrder);
}

} // namespace cv::skus
