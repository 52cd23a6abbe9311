// The costs a session carries beside its orders, entered by hand after the broadcast.
#include "areas/profit/profit.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/value_sets.h"
#include "http/decode.h"

namespace cv::profit {
namespace {

// The body of a create request; the session's id is not part of it but is read from the request's
// `id` parameter.
struct sessionCostReq {
  std::string kind;
  // In cents, so 1 is 0.01 yuan. A body that leaves it out keeps 0, which the check for less than
  // 1 refuses.
  int64_t amount = 0;
  std::string remark;
};
CV_REQUEST_FIELDS(sessionCostReq, kind, amount, remark)
CV_REQUEST_RULES(sessionCostReq, text("kind", "费用类型", 10), lines("remark", "备注", 200),
                 range("amount", 1, kMaxAmountCents, "费用金额须为 0.01 到 1 亿元"))

constexpr const char* kSessionExists = R"(
SELECT COUNT(1)
FROM live_session
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kSelectCosts = R"(
SELECT id, session_id, kind, amount, remark, created_at
FROM session_cost
WHERE session_id = ?
ORDER BY id)";

constexpr const char* kInsertCost = R"(
INSERT INTO session_cost(session_id, kind, amount, remark, created_at)
VALUES(?, ?, ?, ?, ?))";

// Both ids must match, so a cost id paired with another session's id deletes nothing.
constexpr const char* kDeleteCost = R"(
DELETE FROM session_cost
WHERE id = ?
  AND session_id = ?)";

} // namespace

Reply listSessionCosts(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  // A deleted session counts 0 just as an unknown one does; without this check either could pass
  // for a session without costs.
  if (CV_TRY(h.DB.DB().queryInt(kSessionExists, id)) == 0) return fail("直播场次不存在");
  Json list = CV_TRY(h.DB.DB().queryMaps(kSelectCosts, id));
  int64_t total = 0;
  // Summed from the rows being returned, so the total agrees with the list: 1250 and 300 give 1550
  // cents.
  for (const Json& row : list)
    total += toInt(row["amount"]);
  return ok({{"list", std::move(list)}, {"total_amount", total}});
}

Reply createSessionCost(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<sessionCostReq>(r));
  const int64_t id = int64Param(r, "id");
  const std::string kind = trimmed(req.kind);
  // The profit adds up only the kinds in costKinds, so a cost stored under another kind would be
  // missing from it.
  if (!contains(costKinds, kind)) return fail("请选择费用类型");
  if (req.amount < 1) return fail("费用金额须为 0.01 到 1 亿元");
  // The session is looked up in the write's transaction, so a deletion at the same moment
  // cannot leave a cost on a deleted session.
  auto tx = CV_TRY(h.DB.begin());
  if (CV_TRY(tx.queryInt(kSessionExists, id)) == 0) return fail("直播场次不存在");
  const auto inserted = CV_TRY_AS("保存场次费用失败", tx.exec(kInsertCost, id, kind, req.amount,
                                                              trimmed(req.remark), clock::now()));
  CV_TRY_AS("保存场次费用失败，请重试", tx.commit());
  // Logged after the commit, so a failed save leaves no entry.
  logAction(h.DB, r.cv_actor, "直播复盘", "新增场次费用", std::to_string(id),
            kind + " " + std::to_string(req.amount) + " 分");
  return ok({{"id", inserted.lastInsertId}});
}

Reply deleteSessionCost(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  const int64_t costId = int64Param(r, "costId");
  const auto deleted = CV_TRY_AS("删除场次费用失败", h.DB.DB().exec(kDeleteCost, costId, id));
  // Also the answer to a repeated delete, which then logs nothing.
  if (deleted.rowsAffected == 0) return fail("场次费用不存在");
  logAction(h.DB, r.cv_actor, "直播复盘", "删除场次费用", std::to_string(id),
            "费用 " + std::to_string(costId));
  return ok(message("场次费用已删除"));
}

} // namespace cv::profit
