// The ship-by deadline: how long an order may wait for its parcel.
#include "areas/orders/orders.h"

#include "base/clock.h"
#include "common/settings.h"

namespace cv::orders {
namespace {

constexpr int64_t kDefaultDeadlineHours = 48;
constexpr int64_t kWarnHours = 6;

// SQLite's date arithmetic on the local-time texts: plain calendar arithmetic, no time zone.
constexpr const char* kShiftBack = R"(
SELECT datetime(?1, ?2) AS overdue_before,
       datetime(?1, ?3) AS warn_from)";

std::string hoursBack(int64_t hours) {
  return std::to_string(-hours) + " hours";
}

} // namespace

Result<shipDeadline> currentShipDeadline(Manager& db) {
  const int64_t hours = wholeNumberIn(getConfig(db, "ship_deadline_hours", ""), 1, 720)
                            .value_or(kDefaultDeadlineHours);
  auto row = CV_TRY(
      db.DB().queryOne(kShiftBack, clock::now(), hoursBack(hours), hoursBack(hours - kWarnHours)));
  if (!row) return fail("读取发货时限失败");
  return shipDeadline{hours, toStr((*row)["overdue_before"]), toStr((*row)["warn_from"])};
}

} // namespace cv::orders
