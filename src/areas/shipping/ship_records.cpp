#include "areas/shipping/ship_records.h"

#include <regex>

namespace cv::shipping {
namespace {

constexpr const char* kInsertShipment = R"(
INSERT INTO ship_record(order_id, express_company, express_no, ship_time, created_at)
VALUES(?, ?, ?, ?, ?))";

constexpr const char* kMarkShipped = R"(
UPDATE live_order
SET status = '已发货', updated_at = ?
WHERE id = ?)";

} // namespace

Result<void> recordShipment(Conn& tx, int64_t orderId, const std::string& status,
                            const std::string& company, const std::string& expressNo,
                            const std::string& shipTime, const std::string& at) {
  CV_TRY(tx.exec(kInsertShipment, orderId, company, expressNo, shipTime, at));
  if (status == "待发货") CV_TRY(tx.exec(kMarkShipped, at, orderId));
  return {};
}

std::string expressNoFault(const std::string& expressNo) {
  static const std::regex scientific(R"(\d+(\.\d+)?[eE][+-]\d+)");
  static const std::regex allowed(R"([A-Za-z0-9-]{6,40})");
  if (std::regex_match(expressNo, scientific))
    return "快递单号格式不正确（疑似被 Excel 转成科学计数法）";
  if (!std::regex_match(expressNo, allowed)) return "快递单号格式不正确";
  return {};
}

void addWaitingFilter(queryBuilder& qb, const waitingFilter& f, const orders::shipDeadline& due) {
  qb.add("o.deleted = 0 AND o.status = '待发货'");
  if (f.session_id > 0) qb.add("o.session_id = ?", f.session_id);
  qb.dateRange("o.created_at", f.start, f.end);
  if (f.overdue_only) qb.add("o.created_at < ?", due.overdueBefore);
}

} // namespace cv::shipping
