// The rows behind the workbook export of this area's lists.
#include "areas/orders/orders.h"

#include "common/query_builder.h"

namespace cv::orders {
namespace {

// The express cell is company, blank, number of the latest shipment, or empty before one.
constexpr const char* kOrdersColumns = R"(
SELECT o.order_no, o.session_title, o.anchor_name, o.platform, o.buyer_nickname, o.phone,
       o.address,
       COALESCE()" CV_ORDER_ITEMS_SUMMARY R"(, '') AS items,
       o.goods_amount, o.freight, o.total_amount, o.refund_amount, o.status,
       CASE WHEN o.is_sample = 1 THEN '是' ELSE '否' END AS sample,
       COALESCE((SELECT r.express_company || ' ' || r.express_no
                 FROM ship_record r
                 WHERE r.order_id = o.id
                 ORDER BY r.id DESC
                 LIMIT 1), '') AS express,
       o.created_at, o.remark)";

constexpr const char* kOrdersFrom = R"(
FROM live_order o)";

constexpr const char* kOrdersOrder = R"(
ORDER BY o.id DESC)";

} // namespace

Result<limitedRows> exportRows(Conn& q, const listFilter& f) {
  queryBuilder qb;
  CV_TRY(addListFilter(q, qb, f));
  return limitedValueRows(q, kOrdersColumns, kOrdersFrom, qb, kOrdersOrder);
}

} // namespace cv::orders
