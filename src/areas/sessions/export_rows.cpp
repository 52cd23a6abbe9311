// The rows behind the workbook export of this area's lists.
#include "areas/sessions/sessions.h"

#include "areas/orders/orders.h"
#include "common/query_builder.h"

namespace cv::sessions {
namespace {

// The subqueries give each session one row, with 0 orders and 0 sales when it has none; joining
// the orders directly would repeat a session per order. CV_COUNTED_ORDER is pasted in as literal
// text, so both figures follow one rule.
constexpr const char* kSessionsSelect = R"(
SELECT s.session_no, s.title, s.anchor_name, s.platform, s.start_time, s.end_time, s.status,
       (SELECT COUNT(1)
        FROM live_order o
        WHERE o.session_id = s.id AND )" CV_COUNTED_ORDER R"() AS order_count,
       (SELECT COALESCE(SUM(o.total_amount), 0)
        FROM live_order o
        WHERE o.session_id = s.id AND )" CV_COUNTED_ORDER R"() AS sales,
       s.main_products, s.remark
FROM live_session s)";

constexpr const char* kSessionsOrder = R"(
ORDER BY s.id DESC)";

} // namespace

// addListFilter also sets the scope that leaves deleted sessions out.
Result<Json> exportRows(Conn& q, const listFilter& f) {
  queryBuilder qb;
  addListFilter(qb, f);
  return valueRows(q, kSessionsSelect, qb, kSessionsOrder);
}

} // namespace cv::sessions
