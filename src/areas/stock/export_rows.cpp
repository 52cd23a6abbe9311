// The rows behind the workbook export of this area's lists.
#include "areas/stock/stock.h"

#include "common/query_builder.h"

namespace cv::stock {
namespace {

constexpr const char* kStockFlowsColumns = R"(
SELECT f.create_time, COALESCE(p.name, '') AS product_name, COALESCE(k.sku_code, '') AS sku_code,
       COALESCE(k.spec, '') AS spec, f.change_type,
       CASE WHEN f.direction = 'out' THEN '出库' ELSE '入库' END AS direction_name,
       f.qty, f.before_qty, f.after_qty, f.source_no, f.remark)";

constexpr const char* kStockFlowsFrom = R"(
FROM stock_flow f
LEFT JOIN base_product p ON p.id = f.product_id
LEFT JOIN base_sku k ON k.id = f.sku_id)";

constexpr const char* kStockFlowsOrder = R"(
ORDER BY f.id DESC)";

constexpr const char* kStockWarnSelect = R"(
SELECT p.name AS product_name, p.code AS product_code, k.sku_code, k.spec, k.stock,
       p.warn_stock, COALESCE(s.name, '') AS supplier_name, p.unit
FROM base_sku k
JOIN base_product p ON p.id = k.product_id
LEFT JOIN base_supplier s ON s.id = p.supplier_id)";

constexpr const char* kStockWarnOrder = R"(
ORDER BY k.stock ASC)";

} // namespace

Result<limitedRows> exportFlowRows(Conn& q, std::string_view keyword, std::string_view start,
                                   std::string_view end) {
  queryBuilder qb;
  if (!keyword.empty()) {
    const std::string like = likeArg(keyword);
    qb.add("(k.sku_code LIKE ? ESCAPE '\\' OR p.name LIKE ? ESCAPE '\\' OR f.source_no LIKE ? "
           "ESCAPE '\\')",
           like, like, like);
  }
  qb.dateRange("f.create_time", start, end);
  return limitedValueRows(q, kStockFlowsColumns, kStockFlowsFrom, qb, kStockFlowsOrder);
}

Result<Json> exportWarnRows(Conn& q) {
  queryBuilder qb;
  qb.add("k.deleted = 0 AND p.deleted = 0 AND k.stock <= p.warn_stock");
  return valueRows(q, kStockWarnSelect, qb, kStockWarnOrder);
}

} // namespace cv::stock
