// Statistics: the start-screen dashboard and the three report boards (sales per period, hot
// products, session comparison). Everything here only reads. The report computations are
// public so that the workbook export writes exactly the figures the boards show.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"
#include "storage/derived_tables.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace cv::stats {

Reply dashboard(Handler& h, Request& r);
Reply salesBoard(Handler& h, Request& r);
Reply hotProducts(Handler& h, Request& r);
Reply sessionCompare(Handler& h, Request& r);

// Brings the dashboard's kept month of orders up to date without answering anyone.
void readAheadDashboard(Handler& h);

// Window bounds of a report without a default window: a bare date (exactly 10 characters) is
// widened with " 00:00:00" for the start and " 23:59:59" for the end; other texts are kept as
// they are and an empty bound stays empty (no condition).
std::pair<std::string, std::string> emptyRange(std::string_view start, std::string_view end);

// The SQL expression that labels an order's period on `o.created_at`: "week" gives
// YYYY-Www (weeks from Monday, week 00 before the first Monday), "month" YYYY-MM, and every
// other value, compared exactly, the date YYYY-MM-DD.
const char* bucketExpr(std::string_view granularity);

// Sales per period over counted orders (not deleted, not "已关闭") with `created_at` inside
// [start, end] (bounds as given, bare dates widened, empty bound = no condition) and, when the
// trimmed `platform` is not empty, of that platform. One object per period that has orders,
// in period order: {label, orders, sales, refund, cost, profit}, money in cents, profit =
// sales - refund - cost. A failing cost query leaves every cost 0; a failing main query is
// returned. Runs on `q` (one connection, a handful of statements). From the kept sums per day
// when the window is whole days (or none) and every counted order's time sorts within its day.
Result<Json> salesBuckets(Conn& q, std::string_view start, std::string_view end,
                          std::string_view granularity, std::string_view platform,
                          Source source = Source::kept);

// Products by quantity sold ("amount" as `sortBy` ranks by amount instead) over orders not
// deleted and neither "已关闭" nor "已退款", window on the order's `created_at`. One object per
// product id and line name: {product_id, product_name, qty, amount, cost, gross, gross_rate,
// return_qty, return_rate}; the rates are unrounded percentages. Returns count only completed
// return-and-refund cases in the window on the case's own `created_at`; their query failing
// leaves every return 0. `limit` < 0 means every product. Without a window the sums come from
// the kept all-time sums per product.
Result<Json> hotProductRows(Conn& q, std::string_view start, std::string_view end,
                            std::string_view sortBy, int64_t limit, Source source = Source::kept);

// Live sessions (not deleted, not the system session, any status) whose `start_time` lies in
// the window and, with a non-empty trimmed `platform`, of that platform; newest id first,
// at most `limit` rows (negative = all). Each row carries the session's columns and, over its
// counted orders, {order_count, sales, refund, cost, net_amount, gross_profit, avg_amount,
// gross_rate}.
Result<Json> sessionCompareRows(Conn& q, std::string_view start, std::string_view end,
                                std::string_view platform, int64_t limit);

} // namespace cv::stats
