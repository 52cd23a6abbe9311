/*
 * Works out the takings, costs and profit of one live session and stores its review note. Reading
 * a review first loads the session, refusing a missing or deleted one, and then gathers the
 * figures with sessionStats. That method combines three independent reads of orders, order items
 * and sample records, and a failure in one does not stop the others.
 */
#include "areas/sessions/session_review.h"

#include "areas/orders/orders.h"
#include "base/clock.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "http/decode.h"

namespace cv::sessions {
namespace {

struct reviewReq {
  std::string note;
};
CV_REQUEST_FIELDS(reviewReq, note)
CV_REQUEST_RULES(reviewReq, lines("note", "复盘记录", 1000))

constexpr const char* kOrderFigures = R"(
SELECT COUNT(1) AS order_count,
       COALESCE(SUM(total_amount), 0) AS sales_amount,
       COALESCE(SUM(refund_amount), 0) AS refund_amount
FROM live_order o
WHERE session_id = ?
  AND )" CV_COUNTED_ORDER;

// Refunded orders keep their full cost: the goods were sold, whatever came back later.
constexpr const char* kCostFigure = R"(
SELECT COALESCE(SUM(i.cost_price * i.qty), 0)
FROM live_order o
JOIN live_order_item i ON i.order_id = o.id
WHERE o.session_id = ?
  AND )" CV_COUNTED_ORDER;

// Covers all sample records of the session, open ones included. Those have a loss amount of 0
// until they are written off, so units still out do not lower the profit.
constexpr const char* kSampleFigures = R"(
SELECT COALESCE(SUM(loss_amount), 0) AS sample_loss,
       COALESCE(SUM(qty_borrow), 0) AS qty_borrow,
       COALESCE(SUM(qty_return), 0) AS qty_return,
       COALESCE(SUM(loss_qty), 0) AS loss_qty
FROM sample_record
WHERE session_id = ?)";

constexpr const char* kSelectSession = R"(
SELECT *
FROM live_session
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kSaveReview = R"(
UPDATE live_session
SET review_note = ?,
    review_time = ?,
    updated_at = ?
WHERE id = ?
  AND deleted = 0)";

// The named members of a one-row read, or zeros when the read failed.
Json figures(Result<std::optional<Json>> row, std::initializer_list<const char*> keys) {
  // `row` tells whether the read succeeded and `*row` whether it found a row; both must hold
  // before the value is reached through two dereferences.
  Json out = Json::object();
  for (const char* key : keys)
    out[key] = row && *row ? toInt((**row)[key]) : 0;
  return out;
}

} // namespace

Json sessionStats(Handler& h, int64_t sessionId) {
  const Json orders = figures(h.DB.DB().queryOne(kOrderFigures, sessionId),
                              {"order_count", "sales_amount", "refund_amount"});
  const int64_t cost = h.DB.DB().queryInt(kCostFigure, sessionId).value_or(0);
  const Json samples = figures(h.DB.DB().queryOne(kSampleFigures, sessionId),
                               {"sample_loss", "qty_borrow", "qty_return", "loss_qty"});
  const int64_t count = orders["order_count"];
  // With sales of 100000, refunds of 20000, costs of 50000 and a sample loss of 3000, net sales
  // are 80000 and the gross profit is 27000.
  const int64_t net =
      orders["sales_amount"].get<int64_t>() - orders["refund_amount"].get<int64_t>();
  const int64_t loss = samples["sample_loss"];
  // The average is net sales per order in whole cents, with the fraction dropped: 10000 over 3
  // orders gives 3333. The test on `count` avoids a division by zero for a session without orders.
  return {{"order_count", count},
          {"sales_amount", orders["sales_amount"]},
          {"refund_amount", orders["refund_amount"]},
          {"net_sales", net},
          {"cost_amount", cost},
          {"sample_loss", loss},
          {"gross_profit", net - cost - loss},
          {"avg_amount", count > 0 ? net / count : 0},
          {"qty_borrow", samples["qty_borrow"]},
          {"qty_return", samples["qty_return"]},
          {"loss_qty", samples["loss_qty"]}};
}

Reply sessionReview(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  // The connection is a temporary and is not kept in a variable, since sessionStats takes
  // connections of its own further down.
  auto session = CV_TRY(h.DB.DB().queryOne(kSelectSession, id));
  if (!session) return fail("直播场次不存在");
  return ok({{"session", std::move(*session)}, {"stats", sessionStats(h, id)}});
}

Reply saveSessionReview(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<reviewReq>(r));
  const int64_t id = int64Param(r, "id");
  // One reading of the clock serves both `review_time` and `updated_at`, so the two agree.
  const std::string at = clock::now();
  CV_TRY_AS("保存复盘记录失败", h.DB.DB().exec(kSaveReview, req.note, at, at, id));
  logAction(h.DB, r.cv_actor, "直播复盘", "保存复盘", std::to_string(id), "更新复盘笔记");
  return ok(message("复盘记录已保存"));
}

} // namespace cv::sessions
