// The start screen in one answer: today's counters, the 7- and 30-day trends, the product mix
// of the last month, four short to-do lists and the backup reminder. The dashboard must always
// show something, so no part of it fails the request: a counter that cannot be read stays 0, a
// trend or pie falls back to zeros, and a to-do list that cannot be read is null.
#include "areas/stats/stats.h"

#include "base/clock.h"
#include "http/query_builder.h"
#include "http/settings.h"

#include <cmath>
#include <ctime>
#include <optional>

namespace cv::stats {
namespace {

constexpr const char* kTodayCard = R"(
SELECT COUNT(1) AS orders,
       COALESCE(SUM(total_amount), 0) AS sales
FROM live_order
WHERE deleted = 0
  AND status <> '已关闭'
  AND created_at BETWEEN ? AND ?)";

constexpr const char* kPendingShipCard = R"(
SELECT COUNT(1)
FROM live_order
WHERE deleted = 0
  AND status = '待发货')";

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

// One day of the trend. Read day by day: each is a short range of the time index, where one
// GROUP BY over the month would sort every order of it.
constexpr const char* kTrendDay = R"(
SELECT COUNT(1) AS orders,
       COALESCE(SUM(total_amount), 0) AS amount
FROM live_order
WHERE deleted = 0
  AND status <> '已关闭'
  AND created_at BETWEEN ? AND ?)";

// The five best-selling line names and the quantity of all of them, so that the thousands of
// other names never leave the database.
constexpr const char* kPie = R"(
SELECT i.product_name AS name,
       SUM(i.qty) AS value,
       SUM(SUM(i.qty)) OVER () AS total
FROM live_order_item i
JOIN live_order o ON o.id = i.order_id
WHERE o.deleted = 0
  AND o.status <> '已关闭'
  AND o.created_at >= ?
GROUP BY i.product_name
ORDER BY value DESC, name
LIMIT 5)";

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
        WHERE o.session_id = s.id AND o.deleted = 0 AND o.status <> '已关闭') AS order_count,
       (SELECT COALESCE(SUM(o.total_amount), 0)
        FROM live_order o
        WHERE o.session_id = s.id AND o.deleted = 0 AND o.status <> '已关闭') AS revenue
FROM live_session s
WHERE s.deleted = 0
  AND s.status = '直播中'
ORDER BY s.id DESC
LIMIT 5)";

int64_t counter(Handler& h, const char* sql) {
  auto n = h.DB.DB().queryInt(sql);
  return n ? *n : 0;
}

Json todoList(Handler& h, const char* sql, const Params& params = {}) {
  auto rows = h.DB.DB().queryMaps(sql, params);
  return rows ? std::move(*rows) : Json();
}

// The last `days` days, oldest first and ending today; a day whose read fails counts 0.
Json trendPoints(Handler& h, int days) {
  Json points = Json::array();
  for (int k = days - 1; k >= 0; --k) {
    const std::string day = clock::daysBeforeToday(k);
    int64_t orders = 0, amount = 0;
    if (auto row = h.DB.DB().queryOne(kTrendDay, day + " 00:00:00", day + " 23:59:59");
        row && *row) {
      orders = toInt((**row)["orders"]);
      amount = toInt((**row)["amount"]);
    }
    points.push_back({{"label", day.substr(5)}, {"orders", orders}, {"amount", amount}});
  }
  return points;
}

// The five best-selling line names, then "其他商品" with the rest when there is any.
Json pieSlices(const Json& top) {
  Json slices = Json::array();
  int64_t shown = 0;
  for (const auto& group : top) {
    slices.push_back({{"name", toStr(group["name"])}, {"value", toInt(group["value"])}});
    shown += toInt(group["value"]);
  }
  const int64_t others = top.empty() ? 0 : toInt(top[0]["total"]) - shown;
  if (others > 0) slices.push_back({{"name", "其他商品"}, {"value", others}});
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

} // namespace

Reply dashboard(Handler& h, Request&) {
  const auto [todayStart, todayEnd] = todayRange();
  int64_t todayOrders = 0, todaySales = 0;
  if (auto row = h.DB.DB().queryOne(kTodayCard, todayStart, todayEnd); row && *row) {
    todayOrders = toInt((**row)["orders"]);
    todaySales = toInt((**row)["sales"]);
  }
  Json cards = {{"today_orders", todayOrders},
                {"today_sales", todaySales},
                {"pending_ship", counter(h, kPendingShipCard)},
                {"pending_after", counter(h, kPendingAfterCard)},
                {"live_count", counter(h, kLiveCard)},
                {"stock_warn", counter(h, kStockWarnCard)}};

  Json trend30 = trendPoints(h, 30);
  Json trend7(trend30.end() - 7, trend30.end());

  Json pie = Json::array();
  if (auto top = h.DB.DB().queryMaps(kPie, clock::daysBeforeToday(30) + " 00:00:00"))
    pie = pieSlices(*top);

  const std::string lastBackup = getConfig(h, "last_backup_time", "");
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
             {"trend30", std::move(trend30)},
             {"pie", std::move(pie)},
             {"pending_ship_list", todoList(h, kPendingShipList)},
             {"pending_sample_list", todoList(h, kPendingSampleList, {clock::now()})},
             {"pending_after_list", todoList(h, kPendingAfterList)},
             {"live_sessions", todoList(h, kLiveSessionList)},
             {"last_backup_time", lastBackup},
             {"backup_due", backupDue},
             {"backup_days", backupDays}});
}

} // namespace cv::stats
