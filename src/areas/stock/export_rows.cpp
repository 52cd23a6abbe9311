// The rows behind the workbook export of this area's lists.
#include "areas/stock/stock.h"

#include "common/query_builder.h"

namespace cv::stock {
namespace {

// The rows come back as plain cells without names, so the order of these columns is the order of
// the cells. The COALESCE calls turn a missing product or SKU into empty text.
constexpr const char* kStockFlowsColumns = R"(
SELECT f.create_time, COALESCE(p.name, '') AS product_name, COALESCE(s.sku_code, '') AS sku_code,
       COALESCE(s.spec, '') AS spec, f.change_type,
       CASE WHEN f.direction = 'out' THEN '出库' ELSE '入库' END AS direction_name,
       f.qty, f.before_qty, f.after_qty, f.source_no, f.remark)";

// Left joins keep a ledger row whose product or SKU row is gone.
constexpr const char* kStockFlowsFrom = R"(
FROM stock_flow f
LEFT JOIN base_product p ON p.id = f.product_id
LEFT JOIN base_sku s ON s.id = f.sku_id)";

constexpr const char* kStockFlowsOrder = R"(
ORDER BY f.id DESC)";

// The supplier is optional and left-joined; a SKU without its product row drops out.
constexpr const char* kStockWarnSelect = R"(
SELECT p.name AS product_name, p.code AS product_code, s.sku_code, s.spec, s.stock,
       p.warn_stock, COALESCE(sup.name, '') AS supplier_name, p.unit
FROM base_sku s
JOIN base_product p ON p.id = s.product_id
LEFT JOIN base_supplier sup ON sup.id = p.supplier_id)";

constexpr const char* kStockWarnOrder = R"(
ORDER BY s.stock ASC)";

} // namespace

// Shares addFlowFilter with the on-screen list, so a new filter reaches both. The columns and the
// FROM part are passed separately.
Result<limitedRows> exportFlowRows(Conn& q, const flowFilter& f) {
  queryBuilder qb;
  addFlowFilter(qb, f);
  return limitedValueRows(q, kStockFlowsColumns, kStockFlowsFrom, qb, kStockFlowsOrder);
}

Result<Json> exportWarnRows(Conn& q, const warnFilter& f) {
  queryBuilder qb;
  addWarnFilter(qb, f);
  return valueRows(q, kStockWarnSelect, qb, kStockWarnOrder);
}

} // namespace cv::stock
