// Commission settlements: created from a performance statement, then settled or voided.
#include "areas/commission/commission.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/numbering.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/decode.h"

namespace cv::commission {
namespace {

// Lists settlements, creates them, and moves them through their states. A row starts as 未结算, may
// become 已结算, and can be voided from either state; nothing leads out of 已作废. Each change does its
// reading and writing in one transaction and commits before the operation log is written, so a
// change that fails returns early and leaves no log entry.
constexpr const char* kModule = "业绩核算";

// Amount and count are integers, so a fraction such as 1.5 fails to decode. Left out of the body,
// both stay 0, which is a valid settlement. The amount has no rule below because createSettlement
// checks it.
struct settleReq {
  std::string anchor_name, period_start, period_end;
  int64_t amount = 0;
  int64_t order_count = 0;
  std::string remark;
};
CV_REQUEST_FIELDS(settleReq, anchor_name, period_start, period_end, amount, order_count, remark)
CV_REQUEST_RULES(settleReq, text("anchor_name", "主播姓名", 30), lines("remark", "备注", 200),
                 dateOrTime("period_start"), dateOrTime("period_end"),
                 range("order_count", 0, 100'000'000, "订单数须在 0 到 100000000 之间"))

struct voidReq {
  std::string reason;
};
CV_REQUEST_FIELDS(voidReq, reason)
CV_REQUEST_RULES(voidReq, lines("reason", "作废原因", 200))

constexpr const char* kCountSettlements = R"(
SELECT COUNT(1)
FROM commission_settle)";

constexpr const char* kSelectSettlements = R"(
SELECT *
FROM commission_settle)";

constexpr const char* kInsertSettlement = R"(
INSERT INTO commission_settle(settle_no, anchor_name, period_start, period_end, amount,
                              order_count, status, remark, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, ?, '未结算', ?, ?, ?))";

// The number is fetched along with the status because the log entry quotes it.
constexpr const char* kSelectState = R"(
SELECT status, settle_no
FROM commission_settle
WHERE id = ?)";

// Both changes name the status they were tested against, so neither can overwrite a state it
// did not see; the transaction around test and update keeps every other change out meanwhile.
constexpr const char* kMarkSettled = R"(
UPDATE commission_settle
SET status = '已结算', settle_time = ?, updated_at = ?
WHERE id = ?
  AND status = '未结算')";

// The expected status is a parameter because either of two states may be voided. settle_time is
// not touched, so a voided row still shows whether and when it was settled.
constexpr const char* kMarkVoid = R"(
UPDATE commission_settle
SET status = '已作废', void_reason = ?, updated_at = ?
WHERE id = ?
  AND status = ?)";

} // namespace

// An empty field adds no condition, so callers must trim first: a lone blank would count as a
// filter. The name matches as a substring and the status exactly. The dates apply to the day of
// creation, not to the settlement period.
void addSettlementFilter(queryBuilder& qb, const settlementFilter& f) {
  if (!f.anchor.empty()) qb.add("anchor_name LIKE ? ESCAPE '\\'", likeArg(f.anchor));
  if (!f.status.empty()) qb.add("status = ?", f.status);
  qb.dateRange("created_at", f.start, f.end);
}

Reply listSettlements(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  addSettlementFilter(qb, {.anchor = trimmed(r.queryValue("anchor")),
                           .status = trimmed(r.queryValue("status")),
                           .start = r.queryValue("start"),
                           .end = r.queryValue("end")});
  const int64_t total =
      h.DB.DB().queryInt(std::string(kCountSettlements) + qb.where(), qb.params()).value_or(0);
  // Ids are unique, so ordering by them gives each row one fixed place across pages, even when
  // several were created in the same second.
  Json list = CV_TRY(h.DB.DB().queryMaps(std::string(kSelectSettlements) + qb.where() +
                                             " ORDER BY id DESC LIMIT ? OFFSET ?",
                                         qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(list), total, page));
}

Reply createSettlement(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<settleReq>(r));
  CV_TRY(checkAmount("结算金额", req.amount));
  const std::string anchor = trimmed(req.anchor_name);
  // The period is trimmed only for this test; it is stored as it was sent. Since the sign is
  // checked after this, a blank name with amount -1 is answered with the text about missing
  // fields.
  if (anchor.empty() || trim(req.period_start).empty() || trim(req.period_end).empty())
    return fail("请填写主播与结算周期");
  if (req.amount < 0) return fail("结算金额不能为负数");
  std::string no;
  int64_t id = 0;
  { // the transaction holds the connection until it ends, so the log row waits outside
    auto tx = CV_TRY(h.DB.begin());
    // The number is taken in the transaction that inserts it, so that two requests cannot both
    // pick, say, JS202612200001 before either has stored it.
    no = nextNo(tx, "JS", "commission_settle", "settle_no");
    const std::string now = clock::now();
    const auto res = CV_TRY_AS(
        "生成结算单失败", tx.exec(kInsertSettlement, no, anchor, req.period_start, req.period_end,
                                  req.amount, req.order_count, req.remark, now, now));
    CV_TRY_AS("生成结算单失败，请重试", tx.commit());
    // Reached only after the commit, so the log and the reply never name a row that was rolled
    // back.
    id = res.lastInsertId;
  }
  logAction(h.DB, r.cv_actor, kModule, "生成结算单", std::to_string(id), no + " " + anchor);
  return ok({{"id", id}, {"settle_no", no}});
}

Reply settleSettlement(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  std::string no;
  {
    auto tx = CV_TRY(h.DB.begin());
    auto row = CV_TRY(tx.queryOne(kSelectState, id));
    if (!row) return fail("结算记录不存在");
    const std::string status = toStr((*row)["status"]);
    // Tested here and not left to the UPDATE, so that the refusal can name the state that stands
    // in the way.
    if (status != "未结算") return fail("该结算单状态为「" + status + "」，无法结算");
    no = toStr((*row)["settle_no"]);
    const std::string now = clock::now();
    CV_TRY(tx.exec(kMarkSettled, now, now, id));
    CV_TRY(tx.commit());
  }
  logAction(h.DB, r.cv_actor, kModule, "佣金结算", std::to_string(id), no + " 已结算");
  return ok(message("已标记为已结算"));
}

Reply voidSettlement(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto req = CV_TRY(decodeBody<voidReq>(r));
  const std::string reason = trimmed(req.reason);
  // Refused before the transaction begins, so a missing reason is reported even for an id that
  // does not exist.
  if (reason.empty()) return fail("作废必须填写原因");
  std::string no;
  {
    auto tx = CV_TRY(h.DB.begin());
    auto row = CV_TRY(tx.queryOne(kSelectState, id));
    if (!row) return fail("结算记录不存在");
    const std::string status = toStr((*row)["status"]);
    if (status == "已作废") return fail("该结算单已作废");
    no = toStr((*row)["settle_no"]);
    // Passes on the status just read, 未结算 or 已结算, as the one the row must still have.
    CV_TRY(tx.exec(kMarkVoid, reason, clock::now(), id, status));
    CV_TRY(tx.commit());
  }
  logAction(h.DB, r.cv_actor, kModule, "作废结算单", std::to_string(id), no + " 原因：" + reason);
  return ok(message("结算单已作废"));
}

} // namespace cv::commission
