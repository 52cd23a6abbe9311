// The rows behind the workbook export of this area's lists.
#include "areas/commission/commission.h"

#include "common/query_builder.h"

namespace cv::commission {
namespace {

// The column order here is the cell order of each row; the period becomes one cell, such as
// '2026-12-01 至 2026-12-31'.
constexpr const char* kSettlementsSelect = R"(
SELECT settle_no, anchor_name, period_start || ' 至 ' || period_end AS period, amount,
       order_count, status, settle_time, remark, void_reason
FROM commission_settle)";

constexpr const char* kSettlementsOrder = R"(
ORDER BY id DESC)";

} // namespace

Result<Json> exportSettlementRows(Conn& q, const settlementFilter& f) {
  queryBuilder qb;
  addSettlementFilter(qb, f);
  return valueRows(q, kSettlementsSelect, qb, kSettlementsOrder);
}

} // namespace cv::commission
