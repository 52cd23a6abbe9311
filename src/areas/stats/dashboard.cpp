// The start screen in one answer: today's counters, the 7- and 30-day trends, the product mix
// of the last month, four short to-do lists and the backup reminder. The dashboard must always
// show something, so no part of it fails the request: a counter that cannot be read stays 0, a
// trend or pie falls back to zeros, and a to-do list that cannot be read is null.
#include "areas/stats/stats.h"

#include "areas/orders/orders.h"
#include "areas/stats/recent_orders.h"
#include "base/clock.h"
#include "common/settings.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace cv::stats {
namespace {

constexpr const char* kPendingShipCard = R"(
SELECT COUNT(1)
FROM live_order
WHERE deleted = 0
  AND status = '待发货')";

constexpr const char* kOverdueShipCount = R"(
SELECT COUNT(1)
FROM live_order
WHERE deleted = 0
  AND status = '待发货'
  AND created_at < ?)";

constexpr const char* kPendingAfterCard = R"(
SELECT COUNT(1)
FROM after_sale
WHERE status IN ('待处理', '处理中'))";

constexpr const char* kLiveCard = R"(
SELECT COUNT(1)
FROM live_session
WHERE deleted = 0
  AND status = '直播中')";

constexpr const char* kStockWarnCard = R"(
SELECT COUNT(1)
FROM base_sku k
JOIN base_product p ON p.id = k.product_id
WHERE k.deleted = 0
  AND p.deleted = 0
  AND k.stock <= p.warn_stock)";

constexpr const char* kPendingShipList = R"(
SELECT id, order_no, buyer_nickname, total_amount, created_at
FROM live_order
WHERE deleted = 0
  AND status = '待发货'
ORDER BY id DESC
LIMIT 5)";

constexpr const char* kPendingSampleList = R"(
SELECT r.id, r.anchor_name, r.qty_borrow, r.qty_return, r.expected_return_time,
       p.name AS product_name,
       k.spec AS spec,
       CASE WHEN r.expected_return_time <> '' AND r.expected_return_time < ? THEN 1 ELSE 0 END
         AS overdue
FROM sample_record r
LEFT JOIN base_product p ON p.id = r.product_id
LEFT JOIN base_sku k ON k.id = r.sku_id
WHERE r.status IN ('未归还', '部分归还')
ORDER BY r.expected_return_time
LIMIT 5)";

constexpr const char* kPendingAfterList = R"(
SELECT a.id, a.order_no, a.type, a.status, a.reason, a.created_at,
       o.buyer_nickname AS buyer_nickname
FROM after_sale a
LEFT JOIN live_order o ON o.id = a.order_id
WHERE a.status IN ('待处理', '处理中')
ORDER BY a.id DESC
LIMIT 5)";

constexpr const char* kLiveSessionList = R"(
SELECT s.id, s.title, s.anchor_name, s.platform, s.start_time,
       (SELECT COUNT(1)
        FROM live_order o
        WHERE o.session_id = s.id AND )" CV_COUNTED_ORDER R"() AS order_count,
       (SELECT COALESCE(SUM(o.total_amount), 0)
        FROM live_order o
        WHERE o.session_id = s.id AND )" CV_COUNTED_ORDER R"() AS revenue
FROM live_session s
WHERE s.deleted = 0
  AND s.status = '直播中'
ORDER BY s.id DESC
LIMIT 5)";

int64_t counter(Handler& h, const char* sql, const Params& params = {}) {
  auto n = h.DB.DB().queryInt(sql, params);
  return n ? *n : 0;
}

int64_t overdueShipments(Handler& h) {
  auto due = orders::currentShipDeadline(h.DB);
  return due ? counter(h, kOverdueShipCount, {due->overdueBefore}) : 0;
}

Json todoList(Handler& h, const char* sql, const Params& params = {}) {
  auto rows = h.DB.DB().queryMaps(sql, params);
  return rows ? std::move(*rows) : Json();
}

Json trendPoints(const std::vector<TrendDay>& days) {
  Json points = Json::array();
  for (const auto& day : days)
    points.push_back(
        {{"label", day.from.substr(5, 5)}, {"orders", day.orders}, {"amount", day.amount}});
  return points;
}

// The five best-selling line names (ties by name), then "其他商品" with the rest when there
// is any.
Json pieSlices(const RecentFigures& recent) {
  std::unordered_map<std::string_view, int64_t> qtyByName;
  int64_t total = 0;
  for (const auto& group : recent.mix.groups()) {
    if (group.figures.lines == 0) continue;
    qtyByName[group.name] += group.figures.qty;
    total += group.figures.qty;
  }
  std::vector<std::pair<std::string_view, int64_t>> groups(qtyByName.begin(), qtyByName.end());
  const size_t shownCount = std::min<size_t>(5, groups.size());
  std::partial_sort(groups.begin(), groups.begin() + static_cast<ptrdiff_t>(shownCount),
                    groups.end(), [](const auto& a, const auto& b) {
                      return a.second != b.second ? a.second > b.second : a.first < b.first;
                    });
  Json slices = Json::array();
  int64_t shown = 0;
  for (size_t i = 0; i < shownCount; ++i) {
    slices.push_back({{"name", groups[i].first}, {"value", groups[i].second}});
    shown += groups[i].second;
  }
  if (total - shown > 0) slices.push_back({{"name", "其他商品"}, {"value", total - shown}});
  return slices;
}

// Seconds since the epoch of a local "YYYY-MM-DD HH:MM:SS", or nullopt when `text` is not
// exactly such a time (a date alone, a 30th of February, trailing words).
std::optional<std::time_t> parseLocalTime(const std::string& text) {
  std::tm tm{};
  int used = 0;
  if (text.size() != 19 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &used) != 6 ||
      used != 19)
    return std::nullopt;
  const std::tm asRead = tm;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == -1 || tm.tm_year + 1900 != asRead.tm_year || tm.tm_mon + 1 != asRead.tm_mon ||
      tm.tm_mday != asRead.tm_mday || tm.tm_hour != asRead.tm_hour || tm.tm_min != asRead.tm_min)
    return std::nullopt;
  return t;
}

// The figures of the recent orders are kept between calls (see RecentOrders); one call at a
// time brings them up to date.
struct RecentPart {
  int64_t todayOrders = 0, todaySales = 0;
  Json trend30, pie;
};

RecentPart recentPart(Handler& h) {
  return h.Dashboard.withFigures(h.DB, 30, [](const RecentFigures& recent) {
    // The trend's last day is today, over the same range as todayRange.
    return RecentPart{recent.days.back().orders, recent.days.back().amount,
                      trendPoints(recent.days), pieSlices(recent)};
  });
}

} // namespace

void readAheadDashboard(Handler& h) {
  h.Dashboard.withFigures(h.DB, 30, [](const RecentFigures&) {});
}

Reply dashboard(Handler& h, Request&) {
  RecentPart recent = recentPart(h);
  Json cards = {{"today_orders", recent.todayOrders},
                {"today_sales", recent.todaySales},
                {"pending_ship", counter(h, kPendingShipCard)},
                {"pending_after", counter(h, kPendingAfterCard)},
                {"live_count", counter(h, kLiveCard)},
                {"stock_warn", counter(h, kStockWarnCard)}};

  Json trend7(recent.trend30.end() - 7, recent.trend30.end());

  const std::string lastBackup = getConfig(h.DB, "last_backup_time", "");
  int64_t backupDays = -1;
  bool backupDue = true;
  if (const auto at = parseLocalTime(lastBackup)) {
    const auto nowAt = parseLocalTime(clock::now());
    const double elapsed = nowAt ? std::difftime(*nowAt, *at) : 0;
    backupDays = static_cast<int64_t>(std::trunc(elapsed / 3600.0 / 24.0));
    backupDue = elapsed > 604800;
  }

  return ok({{"cards", std::move(cards)},
             {"trend7", std::move(trend7)},
             {"trend30", std::move(recent.trend30)},
             {"pie", std::move(recent.pie)},
             {"pending_ship_list", todoList(h, kPendingShipList)},
             {"pending_sample_list", todoList(h, kPendingSampleList, {clock::now()})},
             {"pending_after_list", todoList(h, kPendingAfterList)},
             {"live_sessions", todoList(h, kLiveSessionList)},
             {"overdue_ship", overdueShipments(h)},
             {"last_backup_time", lastBackup},
             {"backup_due", backupDue},
             {"backup_days", backupDays}});
}

} // namespace cv::stats
