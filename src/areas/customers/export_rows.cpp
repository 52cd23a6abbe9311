// The rows behind the workbook export of this area's lists.
#include "areas/customers/customers.h"

#include "areas/orders/orders.h"
#include "common/query_builder.h"

namespace cv::customers {
namespace {

// The figures come from one pass over the orders grouped by customer: there is no index on
// the customer of an order, so a sub-query per customer would scan the orders once each.
constexpr const char* kCustomersSelect = R"(
SELECT c.nickname, c.phone, c.address, c.platform_account, c.tag,
       COALESCE(t.order_count, 0) AS order_count, COALESCE(t.net_amount, 0) AS net_amount,
       COALESCE(t.last_order, '') AS last_order, c.remark
FROM base_customer c
LEFT JOIN (SELECT customer_id,
                  SUM()" CV_COUNTED_ORDER R"() AS order_count,
                  SUM(CASE WHEN )" CV_COUNTED_ORDER
                                         R"( THEN total_amount - refund_amount ELSE 0 END)
                      AS net_amount,
                  MAX(created_at) AS last_order
           FROM live_order o
           WHERE o.deleted = 0
           GROUP BY customer_id) t ON t.customer_id = c.id)";

constexpr const char* kCustomersOrder = R"(
ORDER BY c.id DESC)";

constexpr const char* kReconcileSelect = R"(
SELECT c.nickname, c.phone, COUNT(1) AS order_count, SUM(o.total_amount) AS total,
       SUM(o.refund_amount) AS refund, SUM(o.total_amount - o.refund_amount) AS received,
       MAX(o.created_at) AS last_order
FROM base_customer c
JOIN live_order o ON o.customer_id = c.id)";

constexpr const char* kReconcileOrder = R"(
GROUP BY c.id
ORDER BY SUM(o.total_amount) DESC)";

} // namespace

Result<Json> exportRows(Conn& q, const listFilter& f) {
  queryBuilder qb;
  CV_TRY(addListFilter(q, qb, f));
  return valueRows(q, kCustomersSelect, qb, kCustomersOrder);
}

Result<Json> exportReconcileRows(Conn& q, const reconcileFilter& f) {
  queryBuilder qb;
  qb.scope("c.deleted = 0");
  addReconcileFilter(qb, f);
  return valueRows(q, kReconcileSelect, qb, kReconcileOrder);
}

} // namespace cv::customers
