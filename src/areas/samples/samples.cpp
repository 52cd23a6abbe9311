/*
 * Lists sample records, lists the ones still open, and records a lending or a return. Lending and
 * returning each run in one transaction that covers both the record and its stock movement, and
 * the operation log is written after the commit. A record starts as 未归还 and a return moves it to
 * 部分归还, 已归还 or 已损耗, of which the last two are final. The units still out are not stored: they are
 * derived as borrowed less returned less lost.
 */
#include "areas/samples/samples.h"

#include "areas/skus/skus.h"
#include "areas/stock/stock.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/decode.h"

#include <cstdio>

namespace cv::samples {
namespace {

// The zero defaults of `sku_id` and `qty_borrow` are values createSample refuses, so leaving them
// out cannot pass as a choice. A `session_id` of 0 is within its range rule and stands for a
// sample lent outside a session.
struct sampleReq {
  int64_t session_id = 0;
  std::string anchor_name;
  int64_t sku_id = 0, qty_borrow = 0;
  std::string borrow_time, expected_return_time, remark;
};
CV_REQUEST_FIELDS(sampleReq, session_id, anchor_name, sku_id, qty_borrow, borrow_time,
                  expected_return_time, remark)
CV_REQUEST_RULES(sampleReq, text("anchor_name", "领用主播", 30), lines("remark", "备注", 200),
                 dateTime("borrow_time"), dateTime("expected_return_time"),
                 range("session_id", 0, kMaxId, "场次不存在"))

struct sampleReturnReq {
  // The units coming back with this request, not the running total. Zero is accepted only together
  // with `mark_loss`.
  int64_t qty_return = 0;
  std::string return_time;
  // Writes off whatever is still out after `qty_return` has been counted, and so closes the
  // record.
  bool mark_loss = false;
};
CV_REQUEST_FIELDS(sampleReturnReq, qty_return, return_time, mark_loss)
CV_REQUEST_RULES(sampleReturnReq, dateTime("return_time"))

constexpr const char* kListColumns = R"(
SELECT r.*, COALESCE(p.name, '') AS product_name, COALESCE(p.code, '') AS product_code,
       COALESCE(s.sku_code, '') AS sku_code, COALESCE(s.spec, '') AS spec)";

// Shared by the count and the page query, so that the total covers the same rows as the pages. The
// count needs the joins too, because the keyword filter reads `p` and `s`.
constexpr const char* kListFrom = R"(
FROM sample_record r
LEFT JOIN base_product p ON p.id = r.product_id
LEFT JOIN base_sku s ON s.id = r.sku_id)";

// These two placeholders come last in the statement, so the page size and the offset must be bound
// after the filter's values, in that order.
constexpr const char* kListOrder = R"(
ORDER BY r.id DESC
LIMIT ? OFFSET ?)";

// The open records, earliest due first. One without a due time holds empty text there, which sorts
// ahead of the dated ones and counts towards the 100.
constexpr const char* kSelectPending = R"(
SELECT r.*, COALESCE(p.name, '') AS product_name, COALESCE(s.sku_code, '') AS sku_code,
       COALESCE(s.spec, '') AS spec
FROM sample_record r
LEFT JOIN base_product p ON p.id = r.product_id
LEFT JOIN base_sku s ON s.id = r.sku_id
WHERE r.status IN ('未归还', '部分归还')
ORDER BY r.expected_return_time, r.id DESC
LIMIT 100)";

// The three zeros start the returned units, the lost units and the loss amount. `cost_price` is
// copied from the SKU, so that a later loss is valued without looking the price up again.
constexpr const char* kInsertSample = R"(
INSERT INTO sample_record(session_id, anchor_name, product_id, sku_id, qty_borrow, qty_return,
                          loss_qty, loss_amount, cost_price, borrow_time, expected_return_time,
                          status, remark, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, 0, 0, 0, ?, ?, ?, '未归还', ?, ?, ?))";

constexpr const char* kSelectForReturn = R"(
SELECT anchor_name, status, sku_id, qty_borrow, qty_return, loss_qty, cost_price
FROM sample_record
WHERE id = ?)";

// Stores new totals, not increments, so they must be worked out from a row read in the same
// transaction.
constexpr const char* kUpdateReturn = R"(
UPDATE sample_record
SET qty_return = ?, loss_qty = ?, loss_amount = ?, return_time = ?, status = ?, updated_at = ?
WHERE id = ?)";

// The same two statuses are spelled out in kSelectPending; a new open status has to be added in
// both places.
bool isOpen(const std::string& status) {
  return status == "未归还" || status == "部分归还";
}

// Adds `overdue` to each row: still open and due before `now`; no due time is never overdue.
void markOverdue(Json& rows, const std::string& now) {
  for (auto& row : rows) {
    const std::string due = toStr(row["expected_return_time"]);
    // Times are compared as text, which gives the order in time only while both sides use the same
    // zero-padded layout with the year first. A due time equal to `now` is not yet overdue.
    row["overdue"] = isOpen(toStr(row["status"])) && !due.empty() && due < now ? 1 : 0;
  }
}

// Both stock movements of a record carry this number, which ties the return to the lending: record
// 37 gives YP37.
std::string sampleNo(int64_t id) {
  return "YP" + std::to_string(id);
}

} // namespace

void addListFilter(queryBuilder& qb, const listFilter& f) {
  if (!f.status.empty()) qb.add("r.status = ?", f.status);
  if (!f.anchor.empty()) qb.add("r.anchor_name LIKE ? ESCAPE '\\'", likeArg(f.anchor));
  if (f.session_id > 0) qb.add("r.session_id = ?", f.session_id);
  if (!f.keyword.empty()) {
    const std::string like = likeArg(f.keyword);
    // The brackets make the three alternatives one condition. Without them an AND with another
    // filter would bind tighter than the OR and let in rows that filter excludes. `like` is passed
    // once for each placeholder.
    qb.add("(p.name LIKE ? ESCAPE '\\' OR s.sku_code LIKE ? ESCAPE '\\' OR r.anchor_name LIKE ? "
           "ESCAPE '\\')",
           like, like, like);
  }
}

Reply listSamples(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  // The list leaves out records without a SKU, which the workbook keeps.
  qb.scope("r.sku_id > 0");
  addListFilter(qb, {.status = trimmed(r.queryValue("status")),
                     .anchor = trimmed(r.queryValue("anchor")),
                     .session_id = int64Param(r, "session_id"),
                     .keyword = trimmed(r.queryValue("keyword"))});
  const std::string from = std::string(kListFrom) + qb.where();
  // Taken once, so that all rows of the answer are judged against the same moment.
  const std::string now = clock::now();
  const int64_t total = CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1)" + from, qb.params()));
  Json rows = CV_TRY(h.DB.DB().queryMaps(kListColumns + from + kListOrder,
                                         qb.paramsWith(page.pageSize, page.offset)));
  markOverdue(rows, now);
  return ok(pageData(std::move(rows), total, page));
}

Reply pendingSamples(Handler& h, Request&) {
  const std::string now = clock::now();
  Json rows = CV_TRY(h.DB.DB().queryMaps(kSelectPending));
  markOverdue(rows, now);
  return ok(std::move(rows));
}

// Checks the request before the transaction opens, then inserts the record and takes the units out
// of stock as one step. Any refusal or failure on the way returns before the commit.
Reply createSample(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<sampleReq>(r));
  CV_TRY(checkQty("领用数量", req.qty_borrow));
  req.anchor_name = trimmed(req.anchor_name);
  // Tested after trimming, so that a name of blanks is refused as well.
  if (req.anchor_name.empty()) return fail("请填写领用主播");
  if (req.sku_id < 1) return fail("请选择商品 SKU");
  if (req.qty_borrow < 1) return fail("领用数量必须大于 0");
  // Filled in before the next check, so that an expected return sent without a borrow time is
  // compared with the present moment.
  if (req.borrow_time.empty()) req.borrow_time = clock::now();
  if (!req.expected_return_time.empty() && req.expected_return_time < req.borrow_time)
    return fail("预计归还时间不能早于领用时间");

  auto tx = CV_TRY(h.DB.begin());
  // The product, the SKU id and the cost price stored on the record come from this one snapshot,
  // not from the request.
  const skus::skuSnapshot sku = CV_TRY(skus::loadSku(tx, req.sku_id));
  const std::string at = clock::now();
  const auto inserted = CV_TRY_AS(
      "保存样品领用记录失败", tx.exec(kInsertSample, req.session_id, req.anchor_name, sku.ProductID,
                                      sku.SKUID, req.qty_borrow, sku.CostPrice, req.borrow_time,
                                      req.expected_return_time, req.remark, at, at));
  // The stock movement names the record by its id, so the insert has to come first.
  const int64_t id = inserted.lastInsertId;
  // The sign is negative because units leave the stock. If the adjustment fails, the handler
  // returns here and the record just inserted is not committed.
  CV_TRY(stock::adjustStock(tx, sku.SKUID, -req.qty_borrow, "样品领用", sampleNo(id),
                            "样品领用出库", r.cv_actor));
  CV_TRY_AS("保存样品领用记录失败，请重试", tx.commit());

  logAction(h.DB, r.cv_actor, "样品", "样品领用", std::to_string(id),
            req.anchor_name + " 领用 " + sku.ProductName + " ×" + std::to_string(req.qty_borrow));
  return ok({{"id", id}});
}

Reply returnSample(Handler& h, Request& r) {
  const auto req = CV_TRY(decodeBody<sampleReturnReq>(r));
  CV_TRY(checkQty("归还数量", req.qty_return));
  const int64_t id = int64Param(r, "id");
  // The record is read inside the transaction, so that two returns of one record at the same
  // time cannot both pass the checks on the same outstanding count.
  auto tx = CV_TRY(h.DB.begin());
  auto found = CV_TRY(tx.queryOne(kSelectForReturn, id));
  if (!found) return fail("样品领用记录不存在");
  const Json& rec = *found;
  const std::string status = toStr(rec["status"]);
  if (status == "已归还" || status == "已损耗") return fail("该记录已结束，无需再次归还");
  const int64_t borrowed = toInt(rec["qty_borrow"]);
  const int64_t returnedBefore = toInt(rec["qty_return"]);
  int64_t lossQty = toInt(rec["loss_qty"]);
  // With 10 borrowed, 4 returned earlier and none lost, 6 are outstanding, and this request may
  // bring back 0 to 6.
  const int64_t outstanding = borrowed - returnedBefore - lossQty;
  if (outstanding < 1) return fail("该记录已无待归还数量");
  if (req.qty_return < 0 || req.qty_return > outstanding) {
    // The fixed text takes 32 bytes in UTF-8 and the number at most 19, so the message fits with
    // its terminator. The cast matches %lld on platforms where int64_t is a plain long.
    char text[64];
    std::snprintf(text, sizeof text, "归还数量需在 0 到 %lld 之间",
                  static_cast<long long>(outstanding));
    return fail(text);
  }
  if (req.qty_return == 0 && !req.mark_loss) return fail("请填写归还数量，或勾选剩余数量标记损耗");
  std::string returnTime = trimmed(req.return_time);
  if (returnTime.empty()) returnTime = clock::now();

  // Only units that really come back enter the stock. Lost ones left it when they were lent, so a
  // write-off needs no movement.
  if (req.qty_return > 0)
    CV_TRY(stock::adjustStock(tx, toInt(rec["sku_id"]), req.qty_return, "样品归还", sampleNo(id),
                              "样品归还回库", r.cv_actor));
  const int64_t returned = returnedBefore + req.qty_return;
  std::string newStatus;
  if (req.mark_loss) {
    // Of 10 borrowed with 4 returned before and 3 now, `returned` is 7 and the loss is 3. Without
    // the mark the same request leaves the record at 部分归还 with 3 units out.
    lossQty = borrowed - returned;
    newStatus = "已损耗";
  } else {
    newStatus = returned < borrowed ? "部分归还" : "已归还";
  }
  // Worked out from the total loss and the price kept on the record: 3 lost units at 2500 cents
  // make 7500.
  const int64_t lossAmount = lossQty * toInt(rec["cost_price"]);
  if (!tx.exec(kUpdateReturn, returned, lossQty, lossAmount, returnTime, newStatus, clock::now(),
               id))
    return fail("保存归还记录失败");
  CV_TRY_AS("保存归还记录失败，请重试", tx.commit());

  char content[64];
  std::snprintf(content, sizeof content, " 归还 %lld 件，损耗 %lld 件",
                static_cast<long long>(req.qty_return), static_cast<long long>(lossQty));
  logAction(h.DB, r.cv_actor, "样品", "样品归还", std::to_string(id),
            toStr(rec["anchor_name"]) + content);
  return ok({{"message", "归还登记成功"},
             {"status", newStatus},
             {"loss_qty", lossQty},
             {"loss_amount", lossAmount}});
}

} // namespace cv::samples
