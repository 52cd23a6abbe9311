/*
 * Keeps the register of live sessions and moves them from 待开播 through 直播中 to 已下播, or to 已取消 from
 * either of the first two. Start, end, cancel and delete share one pattern: read the state inside
 * a transaction, refuse what does not fit, write, commit, then log. Creating a session can enter
 * it at any of the first three statuses. Deleting sets a mark on the row, which the queries here
 * test for.
 */
#include "areas/sessions/sessions.h"

#include "areas/orders/orders.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/numbering.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "common/value_sets.h"
#include "http/decode.h"

namespace cv::sessions {
namespace {

// Shared by creating and updating. It has no status: creation derives one from the times, and an
// update leaves the stored one alone, even when it changes those times.
struct sessionReq {
  std::string title, anchor_name, platform, start_time, end_time, plan_end_time, main_product_ids,
      main_products, remark;
};
CV_REQUEST_FIELDS(sessionReq, title, anchor_name, platform, start_time, end_time, plan_end_time,
                  main_product_ids, main_products, remark)
CV_REQUEST_RULES(sessionReq, text("title", "直播标题", 60), text("anchor_name", "主播", 30),
                 lines("remark", "备注", 200), dateTime("start_time"), dateTime("end_time"),
                 dateTime("plan_end_time"), text("main_product_ids", "主推商品", 2000),
                 text("main_products", "主推商品", 2000))

constexpr const char* kCountBusy = R"(
SELECT COUNT(1)
FROM live_session
WHERE deleted = 0
  AND status = '直播中'
  AND anchor_name = ?
  AND id <> ?)";

// The refusal when `anchor` is live in a session other than `exceptId`, else the empty text.
// The caller runs it in the transaction that changes the status, so that two requests cannot
// both see the anchor free.
Result<std::string> anchorBusy(Conn& tx, const std::string& anchor, int64_t exceptId) {
  // Creation passes 0 for `exceptId`, as the new row has no id yet; starting a session passes its
  // own id. The name is matched exactly, which is why creation hands over the trimmed one.
  const int64_t live = CV_TRY(tx.queryInt(kCountBusy, anchor, exceptId));
  // A caller has two things to test: a failed read comes back as an error, while a busy anchor is
  // a successful result with text in it.
  if (live == 0) return std::string();
  return "主播「" + anchor + "」存在未结束的直播场次，请先结束原场次";
}

// What the handlers need to decide whether a change is allowed. A deleted session gives no row, so
// it is answered like one that does not exist.
constexpr const char* kSelectState = R"(
SELECT status, anchor_name, start_time, is_system
FROM live_session
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kSessionFrom = R"(
FROM live_session s)";

// The two figures sit in the select list and not in kSessionFrom, so the count query does not
// compute them. A session without orders still gets its row, with zeros.
constexpr const char* kSelectSessions = R"(
SELECT s.*,
       (SELECT COUNT(1)
        FROM live_order o
        WHERE o.session_id = s.id
          AND )" CV_COUNTED_ORDER R"() AS order_count,
       (SELECT COALESCE(SUM(o.total_amount), 0)
        FROM live_order o
        WHERE o.session_id = s.id
          AND )" CV_COUNTED_ORDER R"() AS revenue)";

// Preset sessions come first, then the newest. Cancelled sessions are left out, while ended ones
// can still be picked.
constexpr const char* kSelectOptions = R"(
SELECT id, session_no, title, status, anchor_name, platform, start_time
FROM live_session
WHERE deleted = 0
  AND status <> '已取消'
ORDER BY is_system DESC, id DESC)";

// UNION drops duplicates, so an anchor with both sessions and a commission rule is listed once.
// The final ORDER BY sorts the combined result, not just the second half.
constexpr const char* kSelectAnchors = R"(
SELECT anchor_name
FROM live_session
WHERE deleted = 0
  AND is_system = 0
  AND anchor_name <> ''
UNION
SELECT anchor_name
FROM commission_rule
WHERE deleted = 0
  AND anchor_name <> ''
ORDER BY anchor_name)";

constexpr const char* kSelectSession = R"(
SELECT *
FROM live_session
WHERE id = ?
  AND deleted = 0)";

// `is_system` and `deleted` are not named, so a new row takes the defaults of those columns.
constexpr const char* kInsertSession = R"(
INSERT INTO live_session(session_no, title, anchor_name, platform, start_time, end_time,
                         plan_end_time, main_product_ids, main_products, status, remark,
                         created_at, updated_at)
VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

constexpr const char* kUpdateSession = R"(
UPDATE live_session
SET title = ?, anchor_name = ?, platform = ?, start_time = ?, end_time = ?, plan_end_time = ?,
    main_product_ids = ?, main_products = ?, remark = ?, updated_at = ?
WHERE id = ?)";

constexpr const char* kStartSession = R"(
UPDATE live_session
SET status = '直播中', start_time = ?, updated_at = ?
WHERE id = ?)";

constexpr const char* kEndSession = R"(
UPDATE live_session
SET status = '已下播', end_time = ?, updated_at = ?
WHERE id = ?)";

constexpr const char* kCancelSession = R"(
UPDATE live_session
SET status = '已取消', updated_at = ?
WHERE id = ?)";

// Does not use CV_COUNTED_ORDER as the list's figures do: an undeleted order blocks the deletion
// whatever its status.
constexpr const char* kCountOrders = R"(
SELECT COUNT(1)
FROM live_order
WHERE session_id = ?
  AND deleted = 0)";

// The row stays in the table, so a new query on live_session has to test `deleted` itself.
constexpr const char* kDeleteSession = R"(
UPDATE live_session
SET deleted = 1, updated_at = ?
WHERE id = ?)";

} // namespace

void addListFilter(queryBuilder& qb, const listFilter& f) {
  // Set whatever the filters are, so the list and the workbook both leave deleted sessions out.
  qb.scope("s.deleted = 0");
  if (!f.status.empty()) qb.add("s.status = ?", f.status);
  if (!f.anchor.empty()) qb.add("s.anchor_name LIKE ? ESCAPE '\\'", likeArg(f.anchor));
  if (!f.platform.empty()) qb.add("s.platform = ?", f.platform);
  if (!f.keyword.empty())
    qb.add("(s.title LIKE ? ESCAPE '\\' OR s.session_no LIKE ? ESCAPE '\\')", likeArg(f.keyword),
           likeArg(f.keyword));
  qb.dateRange("s.start_time", f.start, f.end);
}

Reply listSessions(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  addListFilter(qb, {.status = trimmed(r.queryValue("status")),
                     .anchor = trimmed(r.queryValue("anchor")),
                     .platform = trimmed(r.queryValue("platform")),
                     .keyword = trimmed(r.queryValue("keyword")),
                     .start = r.queryValue("start"),
                     .end = r.queryValue("end")});
  // The count and the page query are built from the same text and the same bound values, so the
  // total matches the filter of the pages.
  const std::string from = std::string(kSessionFrom) + qb.where();
  const int64_t total = CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1)" + from, qb.params()));
  Json list = CV_TRY(h.DB.DB().queryMaps(std::string(kSelectSessions) + from +
                                             "\nORDER BY s.id DESC\nLIMIT ? OFFSET ?",
                                         qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(list), total, page));
}

Reply sessionOptions(Handler& h, Request&) {
  return ok(CV_TRY(h.DB.DB().queryRawJson(kSelectOptions)));
}

// Flattens the rows to a plain array of names.
Reply anchorOptions(Handler& h, Request&) {
  Json rows = CV_TRY(h.DB.DB().queryMaps(kSelectAnchors));
  Json names = Json::array();
  for (const auto& row : rows)
    names.push_back(toStr(row["anchor_name"]));
  return ok(std::move(names));
}

Reply getSession(Handler& h, Request& r) {
  auto row = CV_TRY(h.DB.DB().queryOne(kSelectSession, int64Param(r, "id")));
  if (!row) return fail("直播场次不存在");
  return ok(std::move(*row));
}

Reply createSession(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<sessionReq>(r));
  const std::string title = trimmed(req.title);
  const std::string anchor = trimmed(req.anchor_name);
  if (title.empty()) return fail("请填写直播标题");
  if (anchor.empty()) return fail("请填写主播姓名");
  if (!contains(platforms, req.platform)) return fail("请选择直播平台");
  // The end time decides first: with one given the session is 已下播, even without a start time. A
  // start time alone makes it 直播中, and neither makes it 待开播.
  const char* status = !req.end_time.empty()     ? "已下播"
                       : !req.start_time.empty() ? "直播中"
                                                 : "待开播";
  auto tx = CV_TRY(h.DB.begin());
  // Only a session entered as live can clash with another. The string_view makes this a comparison
  // of text; two `const char*` would be compared by address.
  if (std::string_view(status) == "直播中") {
    const std::string busy = CV_TRY(anchorBusy(tx, anchor, 0));
    if (!busy.empty()) return fail(busy);
  }
  // Drawn on the same transaction as the insert, after the refusals, so a refused request does not
  // get as far as taking a number.
  const std::string sessionNo = nextNo(tx, "ZB", "live_session", "session_no");
  const std::string at = clock::now();
  auto inserted =
      CV_TRY_PREFIX("保存场次失败：",
                    tx.exec(kInsertSession, sessionNo, title, anchor, req.platform, req.start_time,
                            req.end_time, req.plan_end_time, req.main_product_ids,
                            req.main_products, status, req.remark, at, at));
  CV_TRY_AS("保存场次失败，请重试", tx.commit());
  const std::string id = std::to_string(inserted.lastInsertId);
  // Logged after the commit, so that a session that failed to save leaves no entry.
  logAction(h.DB, r.cv_actor, "直播场次", "新增场次", id, title + " / " + anchor);
  return ok({{"id", inserted.lastInsertId}});
}

Reply updateSession(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<sessionReq>(r));
  const int64_t id = int64Param(r, "id");
  auto state = CV_TRY(h.DB.DB().queryOne(kSelectState, id));
  if (!state) return fail("直播场次不存在");
  // Tested before the fields, so a preset session is refused whatever the request holds.
  if (toInt((*state)["is_system"]) == 1) return fail("系统预置场次不允许修改");
  const std::string title = trimmed(req.title);
  const std::string anchor = trimmed(req.anchor_name);
  // One message answers all three faults, where creation names each of them separately.
  if (title.empty() || anchor.empty() || !contains(platforms, req.platform))
    return fail("请完整填写标题、主播与平台");
  CV_TRY_PREFIX("保存场次失败：",
                h.DB.DB().exec(kUpdateSession, title, anchor, req.platform, req.start_time,
                               req.end_time, req.plan_end_time, req.main_product_ids,
                               req.main_products, req.remark, clock::now(), id));
  logAction(h.DB, r.cv_actor, "直播场次", "修改场次", std::to_string(id), title);
  return ok(message("场次已保存"));
}

// The status moves read the session and write it in one transaction, so that two moves of the
// same session, or two starts for one anchor, cannot interleave.
Reply startSession(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto tx = CV_TRY(h.DB.begin());
  auto state = CV_TRY(tx.queryOne(kSelectState, id));
  if (!state) return fail("直播场次不存在");
  const std::string status = toStr((*state)["status"]);
  const std::string anchor = toStr((*state)["anchor_name"]);
  // Starting is allowed from 待开播 alone, so a second start of the same session is refused here,
  // before the anchor is checked.
  if (status != "待开播") return fail("当前场次状态为「" + status + "」，无法开始直播");
  const std::string busy = CV_TRY(anchorBusy(tx, anchor, id));
  if (!busy.empty()) return fail(busy);
  // A start time already stored on the session is kept, and the clock fills in only a blank one.
  // The answer carries the time actually saved.
  std::string startTime = toStr((*state)["start_time"]);
  if (trim(startTime).empty()) startTime = clock::now();
  CV_TRY_AS("开始直播失败", tx.exec(kStartSession, startTime, clock::now(), id));
  CV_TRY_AS("开始直播失败", tx.commit());
  logAction(h.DB, r.cv_actor, "直播场次", "开始直播", std::to_string(id), anchor);
  return ok({{"message", "已开始直播"}, {"start_time", startTime}});
}

Reply endSession(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto tx = CV_TRY(h.DB.begin());
  auto state = CV_TRY(tx.queryOne(kSelectState, id));
  if (!state) return fail("直播场次不存在");
  if (toStr((*state)["status"]) != "直播中") return fail("只有直播中的场次才能结束");
  // The same moment goes into `end_time`, `updated_at`, the log and the answer.
  const std::string endTime = clock::now();
  CV_TRY_AS("结束直播失败", tx.exec(kEndSession, endTime, endTime, id));
  CV_TRY_AS("结束直播失败", tx.commit());
  logAction(h.DB, r.cv_actor, "直播场次", "结束直播", std::to_string(id), "下播时间 " + endTime);
  return ok({{"message", "已结束直播"}, {"end_time", endTime}});
}

Reply cancelSession(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto tx = CV_TRY(h.DB.begin());
  auto state = CV_TRY(tx.queryOne(kSelectState, id));
  if (!state) return fail("直播场次不存在");
  const std::string status = toStr((*state)["status"]);
  // Leaves 待开播 and 直播中 as statuses that can be cancelled. Cancelling a live session also frees its
  // anchor, because kCountBusy looks for 直播中.
  if (status == "已下播" || status == "已取消")
    return fail("当前场次状态为「" + status + "」，无法取消");
  CV_TRY_PREFIX("取消场次失败：", tx.exec(kCancelSession, clock::now(), id));
  CV_TRY_AS("取消场次失败，请重试", tx.commit());
  logAction(h.DB, r.cv_actor, "直播场次", "取消场次", std::to_string(id), "");
  return ok(message("场次已取消"));
}

// The order count and the mark run in one transaction, so that an order entered at the same
// moment either blocks the deletion or finds the session gone.
Reply deleteSession(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto tx = CV_TRY(h.DB.begin());
  auto state = CV_TRY(tx.queryOne(kSelectState, id));
  if (!state) return fail("直播场次不存在");
  // The preset sessions are refused first, whether or not they have orders.
  if (toInt((*state)["is_system"]) == 1) return fail("系统预置场次不允许删除");
  if (CV_TRY(tx.queryInt(kCountOrders, id)) > 0) return fail("该场次已有订单，无法删除");
  CV_TRY_PREFIX("删除场次失败：", tx.exec(kDeleteSession, clock::now(), id));
  CV_TRY_AS("删除场次失败，请重试", tx.commit());
  logAction(h.DB, r.cv_actor, "直播场次", "删除场次", std::to_string(id), "");
  return ok(message("场次已删除"));
}

} // namespace cv::sessions
