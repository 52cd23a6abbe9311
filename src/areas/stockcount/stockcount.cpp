// The stock count endpoints. A count's difference is the counted quantity against the book
// stock at the start plus the ledger's moves since then, so sales and stock moves during the
// count do not show up as losses; posting books each difference through adjustStock.
#include "areas/stockcount/stockcount.h"

#include "areas/stock/stock.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/numbering.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/decode.h"

#include <optional>

namespace cv::stockcount {
namespace {

constexpr const char* kOpen = "盘点中";
// Stored in the status column and compared by openCount, so changing the text would leave existing
// closed counts looking open.
constexpr const char* kPosted = "已过账";
constexpr const char* kCancelled = "已取消";

// `value` depends on `scope`: a category's name for "category", a supplier's id in text form for
// "supplier", and unused for "all".
struct countReq {
  std::string scope, value, remark;
};
CV_REQUEST_FIELDS(countReq, scope, value, remark)
CV_REQUEST_RULES(countReq, text("value", "分类", 40), lines("remark", "备注", 200))

struct scanReq {
  std::string code;
  // Optional so that a missing quantity, taken as 1, differs from an explicit 0, which is refused.
  // Negative values take back earlier scans.
  std::optional<int64_t> qty;
};
CV_REQUEST_FIELDS(scanReq, code, qty)
CV_REQUEST_RULES(scanReq, range("qty", -1000000, 1000000, "数量不能超过 1000000"))

struct lineReq {
  int64_t sku_id = 0;
  // Left empty, it clears the line back to uncounted, which is not the same as a count of 0.
  std::optional<int64_t> counted_qty;
};
CV_REQUEST_FIELDS(lineReq, sku_id, counted_qty)

struct linesReq {
  std::vector<lineReq> lines;
};
CV_REQUEST_FIELDS(linesReq, lines)

struct postReq {
  // What posting does with uncounted lines: "keep" leaves their stock alone, "zero" treats them as
  // counted at 0. Empty means "keep".
  std::string uncounted;
};
CV_REQUEST_FIELDS(postReq, uncounted)

constexpr const char* kSelectSupplierName = R"(
SELECT name
FROM base_supplier
WHERE id = ?
  AND deleted = 0)";

// 0 for an empty ledger, so that every later row has a greater id.
constexpr const char* kLastFlowId = R"(
SELECT COALESCE(MAX(id), 0)
FROM stock_flow)";

// The status literal must stay equal to the one in kCloseCount's condition, or a new count could
// never be posted or cancelled.
constexpr const char* kInsertCount = R"(
INSERT INTO stock_count(count_no, scope, scope_value, status, start_flow_id, remark, created_at,
                        updated_at)
VALUES(?, ?, ?, '盘点中', ?, ?, ?, ?))";

// The live SKUs of live products in scope, with their stock at this moment.
constexpr const char* kFreezeLines = R"(
INSERT INTO stock_count_line(count_id, sku_id, book_qty, updated_at)
SELECT ?, s.id, s.stock, ?
FROM base_sku s
JOIN base_product p ON p.id = s.product_id)";

constexpr const char* kSetSkuCount = R"(
UPDATE stock_count
SET sku_count = ?
WHERE id = ?)";

// Includes start_flow_id, which linesOf needs to find the moves; shownCount removes it before a
// reply.
constexpr const char* kSelectCount = R"(
SELECT id, count_no, scope, scope_value, status, sku_count, start_flow_id, remark, created_at,
       posted_at, updated_at
FROM stock_count
WHERE id = ?)";

constexpr const char* kListColumns = R"(
SELECT id, count_no, scope, scope_value, status, sku_count, remark, created_at, posted_at
FROM stock_count)";

constexpr const char* kListOrder = R"(
ORDER BY id DESC
LIMIT ? OFFSET ?)";

// A count's lines: moves since the start from the ledger through idx_flow_sku (one short range
// per line) while the count is open, as frozen once it is posted.
constexpr const char* kLines = R"(
SELECT sku_id, sku_code, product_name, product_code, spec, book_qty, moved_qty, counted_qty,
       CASE WHEN counted_qty IS NULL THEN NULL ELSE counted_qty - book_qty - moved_qty END
         AS difference,
       cost_price, live
FROM (
  SELECT l.id, l.sku_id, s.sku_code, p.name AS product_name, p.code AS product_code, s.spec,
         l.book_qty, l.counted_qty, s.cost_price,
         COALESCE(l.moved_qty, (
           SELECT COALESCE(SUM(CASE WHEN f.direction = 'in' THEN f.qty ELSE -f.qty END), 0)
           FROM stock_flow f
           WHERE f.sku_id = l.sku_id
             AND f.id > ?2)) AS moved_qty,
         CASE WHEN s.deleted = 0 AND p.deleted = 0 THEN 1 ELSE 0 END AS live
  FROM stock_count_line l
  JOIN base_sku s ON s.id = l.sku_id
  JOIN base_product p ON p.id = s.product_id
  WHERE l.count_id = ?1
    AND (?3 = 0 OR l.sku_id = ?3)
) AS counted
ORDER BY id)";

constexpr const char* kSkuByCode = R"(
SELECT id
FROM base_sku
WHERE sku_code = ?
  AND deleted = 0)";

// Codes are typed in upper or lower case alike; only an unknown exact code pays for this scan.
constexpr const char* kSkuByCodeAnyCase = R"(
SELECT id
FROM base_sku
WHERE upper(sku_code) = upper(?)
  AND deleted = 0
ORDER BY id
LIMIT 1)";

constexpr const char* kHasLine = R"(
SELECT COUNT(1)
FROM stock_count_line
WHERE count_id = ?
  AND sku_id = ?)";

// The addition happens in the database, starting from 0 for an uncounted line. The last condition
// blocks a negative result: 3 with -2 gives 1, but an uncounted line with -1 matches no row.
constexpr const char* kAddCounted = R"(
UPDATE stock_count_line
SET counted_qty = COALESCE(counted_qty, 0) + ?1, updated_at = ?2
WHERE count_id = ?3
  AND sku_id = ?4
  AND COALESCE(counted_qty, 0) + ?1 >= 0)";

// Replaces the figure instead of adding to it, and accepts NULL to clear it.
constexpr const char* kSetCounted = R"(
UPDATE stock_count_line
SET counted_qty = ?, updated_at = ?
WHERE count_id = ?
  AND sku_id = ?)";

// Once moved_qty is set, the COALESCE in kLines returns it and no longer sums the ledger, so later
// sales do not alter a posted count.
constexpr const char* kFreezeLine = R"(
UPDATE stock_count_line
SET moved_qty = ?, counted_qty = ?, updated_at = ?
WHERE count_id = ?
  AND sku_id = ?)";

// Conditional on the status, so that of two posts (or a post and a cancel) only one wins.
constexpr const char* kCloseCount = R"(
UPDATE stock_count
SET status = ?, posted_at = ?, updated_at = ?
WHERE id = ?
  AND status = '盘点中')";

// Line edits leave the header row alone, so its updated_at is moved separately.
constexpr const char* kTouchCount = R"(
UPDATE stock_count
SET updated_at = ?
WHERE id = ?)";

// The count `id` for a change, or the refusal of one that is missing, posted or cancelled.
Result<Json> openCount(Conn& q, int64_t id) {
  auto count = CV_TRY(q.queryOne(kSelectCount, id));
  if (!count) return failure("盘点单不存在");
  const std::string status = toStr((*count)["status"]);
  if (status == kPosted) return failure("盘点单已过账，不能修改");
  if (status == kCancelled) return failure("盘点单已取消");
  return std::move(*count);
}

// `count` must come from kSelectCount, since both its id and start_flow_id are bound here. A
// `skuId` of 0 returns every line.
Result<Json> linesOf(Conn& q, const Json& count, int64_t skuId = 0) {
  return q.queryMaps(kLines, toInt(count["id"]), toInt(count["start_flow_id"]), skuId);
}

// The lines as the API shows them: without the cost (a cost figure) and the live flag.
Json shownLines(Json lines) {
  for (auto& line : lines) {
    line.erase("cost_price");
    line.erase("live");
  }
  return lines;
}

Json shownCount(Json count) {
  count.erase("start_flow_id");
  return count;
}

// The SKU a scanned code names: exactly, else in any letter case; 0 when none.
Result<int64_t> skuOfCode(Conn& q, const std::string& code) {
  // The exact match goes first so that a code differing from another only in letter case still
  // finds its own SKU. With only "P1-1" stored, "p1-1" is found by the second query.
  if (const int64_t id = CV_TRY(q.queryInt(kSkuByCode, code)); id > 0) return id;
  return q.queryInt(kSkuByCodeAnyCase, code);
}

} // namespace

Reply createStockCount(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<countReq>(r));
  // Only a truly empty scope means "all"; one made of blanks is trimmed to nothing and refused
  // below.
  const std::string scope = req.scope.empty() ? "all" : trimmed(req.scope);
  const std::string value = trimmed(req.value);
  if (scope != "all" && scope != "category" && scope != "supplier") return fail("盘点范围不正确");
  if (scope == "category" && value.empty()) return fail("请选择分类");
  // Text that is not a number falls back to 0 and goes through the same supplier lookup as a real
  // id.
  const int64_t supplierId = scope == "supplier" ? parseIntDefault(value, 0) : 0;
  // What is stored is the label to show, so for a supplier it becomes the name as it is now, while
  // the filter below uses the id.
  std::string scopeValue = scope == "category" ? value : "";
  if (scope == "supplier") {
    auto supplier = CV_TRY(h.DB.DB().queryOne(kSelectSupplierName, supplierId));
    if (!supplier) return fail("供应商不存在");
    scopeValue = toStr((*supplier)["name"]);
  }

  queryBuilder qb;
  qb.add("s.deleted = 0 AND p.deleted = 0");
  if (scope == "category") qb.add("p.category = ?", value);
  if (scope == "supplier") qb.add("p.supplier_id = ?", supplierId);
  // The ledger's position and the frozen stock are read in one transaction that holds the only
  // writer, so no stock change falls between them.
  auto tx = CV_TRY(h.DB.begin());
  const std::string at = clock::now();
  const std::string countNo = nextNo(tx, "PD", "stock_count", "count_no");
  // The dividing line for moves: if the last ledger row is 40, row 41 is the first counted as a
  // move, and everything up to 40 is already in book_qty.
  const int64_t startFlow = CV_TRY(tx.queryInt(kLastFlowId));
  const int64_t id =
      CV_TRY(tx.exec(kInsertCount, countNo, scope, scopeValue, startFlow, req.remark, at, at))
          .lastInsertId;
  // Order matters: the two placeholders in the SELECT list come first in the statement, then those
  // of the WHERE clause.
  Params params{id, at};
  for (auto& p : qb.params())
    params.push_back(p);
  // One statement inserts a line per matching SKU, so the affected rows are the number of SKUs in
  // the count.
  const int64_t skuCount = CV_TRY(tx.exec(kFreezeLines + qb.where(), params)).rowsAffected;
  // The header is already inserted here, and returning without a commit removes it again.
  if (skuCount == 0) return fail("盘点范围内没有商品");
  // The lines need the header's id, so the header is written first and its sku_count filled in
  // afterwards.
  CV_TRY(tx.exec(kSetSkuCount, skuCount, id));
  CV_TRY_AS("保存盘点单失败，请重试", tx.commit());

  logAction(h.DB, r.cv_actor, "库存", "新建盘点", std::to_string(id),
            countNo + " 盘点 " + std::to_string(skuCount) + " 个SKU");
  return ok({{"id", id}, {"count_no", countNo}, {"sku_count", skuCount}});
}

Reply listStockCounts(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  if (const std::string s = trimmed(r.queryValue("status")); !s.empty()) qb.add("status = ?", s);
  const std::string from = " FROM stock_count" + qb.where();
  const int64_t total = CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1)" + from, qb.params()));
  // Takes the same conditions as the total, with the page size and offset appended for LIMIT and
  // OFFSET.
  Json rows = CV_TRY(h.DB.DB().queryMaps(kListColumns + qb.where() + kListOrder,
                                         qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(rows), total, page));
}

Reply getStockCount(Handler& h, Request& r) {
  Conn c = h.DB.DB();
  auto count = CV_TRY(c.queryOne(kSelectCount, int64Param(r, "id")));
  if (!count) return fail("盘点单不存在");
  // The lines are read before `count` is moved into the reply, because linesOf still needs
  // start_flow_id.
  Json lines = shownLines(CV_TRY(linesOf(c, *count)));
  return ok({{"count", shownCount(std::move(*count))}, {"lines", std::move(lines)}});
}

// Adds a quantity to one line's count and replies with that line as it then stands. The lookups,
// the update and the reading back share one transaction, so each refusal leaves the count as it
// was.
Reply scanStockCount(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<scanReq>(r));
  const std::string code = trimmed(req.code);
  const int64_t qty = req.qty.value_or(1);
  if (code.empty()) return fail("请扫描或输入SKU编码");
  if (qty == 0) return fail("数量不能为 0");

  auto tx = CV_TRY(h.DB.begin());
  const Json count = CV_TRY(openCount(tx, int64Param(r, "id")));
  const int64_t countId = toInt(count["id"]);
  const int64_t skuId = CV_TRY(skuOfCode(tx, code));
  if (skuId == 0) return fail("未找到SKU编码 " + code);
  // Checked apart from the update so that the zero-row case below can only mean a negative total,
  // and each refusal gets its own text.
  if (CV_TRY(tx.queryInt(kHasLine, countId, skuId)) == 0) return fail("该SKU不在本次盘点范围");
  const std::string at = clock::now();
  if (CV_TRY(tx.exec(kAddCounted, qty, at, countId, skuId)).rowsAffected == 0)
    return fail("实盘数量不能为负数");
  CV_TRY(tx.exec(kTouchCount, at, countId));
  // Read inside the transaction, so it includes the quantity just added. `count` predates the
  // update, but only its id and start_flow_id are used.
  Json lines = shownLines(CV_TRY(linesOf(tx, count, skuId)));
  CV_TRY_AS("保存盘点数量失败，请重试", tx.commit());
  return ok(std::move(lines.at(0)));
}

Reply setStockCountLines(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<linesReq>(r));
  if (req.lines.empty()) return fail("请填写实盘数量");
  // All entries are checked before the transaction opens. An empty figure is allowed, and 0 is a
  // valid count.
  for (const auto& line : req.lines) {
    if (line.counted_qty && *line.counted_qty < 0) return fail("实盘数量须为非负整数");
    if (line.counted_qty && *line.counted_qty > kMaxStock)
      return fail("库存不能超过 " + std::to_string(kMaxStock));
  }

  auto tx = CV_TRY(h.DB.begin());
  const Json count = CV_TRY(openCount(tx, int64Param(r, "id")));
  const int64_t countId = toInt(count["id"]);
  const std::string at = clock::now();
  for (const auto& line : req.lines) {
    const Value counted = line.counted_qty ? Value{*line.counted_qty} : Value{nullptr};
    // One SKU outside the count refuses the whole request: returning here drops the updates
    // already made for earlier entries. When a SKU is listed twice, the later entry stands.
    if (CV_TRY(tx.exec(kSetCounted, counted, at, countId, line.sku_id)).rowsAffected == 0)
      return fail("该SKU不在本次盘点范围");
  }
  CV_TRY(tx.exec(kTouchCount, at, countId));
  CV_TRY_AS("保存盘点数量失败，请重试", tx.commit());
  // The number of entries sent, so a SKU listed twice counts twice.
  return ok({{"message", "实盘数量已保存"}, {"updated", static_cast<int64_t>(req.lines.size())}});
}

// Closes the count, freezes its lines and books the differences in one transaction. If any
// adjustment is refused, the status change and frozen figures are undone too and the count stays
// open.
Reply postStockCount(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<postReq>(r));
  const std::string uncounted = req.uncounted.empty() ? "keep" : req.uncounted;
  if (uncounted != "keep" && uncounted != "zero") return fail("未盘SKU的处理方式不正确");

  auto tx = CV_TRY(h.DB.begin());
  const Json count = CV_TRY(openCount(tx, int64Param(r, "id")));
  const int64_t countId = toInt(count["id"]);
  const std::string countNo = toStr(count["count_no"]);
  const std::string at = clock::now();
  if (CV_TRY(tx.exec(kCloseCount, kPosted, at, at, countId)).rowsAffected == 0)
    return fail("盘点单已过账，不能修改");
  // Read before the first adjustStock call, since the rows that call writes to the ledger would
  // otherwise count as moves and distort the differences.
  const Json lines = CV_TRY(linesOf(tx, count));
  int64_t gain = 0, loss = 0;
  for (const auto& line : lines) {
    const int64_t skuId = toInt(line["sku_id"]);
    // The stock expected now. With 10 frozen and 3 sold since, moved_qty is -3 and book is 7; a
    // counted 6 then gives a difference of -1.
    const int64_t book = toInt(line["book_qty"]) + toInt(line["moved_qty"]);
    const bool counted = !line["counted_qty"].is_null();
    const bool zeroed = !counted && uncounted == "zero";
    const Value countedQty = counted  ? Value{toInt(line["counted_qty"])}
                             : zeroed ? Value{int64_t{0}}
                                      : Value{nullptr};
    // Runs for every line, also those skipped below, so that the whole count stops following the
    // ledger. Under "zero" an uncounted line is stored as 0, which lets later reads compute the
    // same difference.
    CV_TRY(tx.exec(kFreezeLine, toInt(line["moved_qty"]), countedQty, at, countId, skuId));
    // A SKU deleted during the count is frozen but not booked: adjustStock would refuse it and the
    // whole posting would fail.
    if ((!counted && !zeroed) || toInt(line["live"]) == 0) continue;
    const int64_t difference = (counted ? toInt(line["counted_qty"]) : 0) - book;
    if (difference == 0) continue;
    // The difference is applied to the present stock instead of storing the counted figure, so
    // moves made since the start are kept. The count number links the ledger row to this count.
    CV_TRY(stock::adjustStock(tx, skuId, difference, difference > 0 ? "盘点盘盈" : "盘点盘亏",
                              countNo, "盘点过账", r.cv_actor));
    (difference > 0 ? gain : loss) += difference;
  }
  // Until this point other readers of the committed data see an open count and unchanged stock.
  CV_TRY_AS("盘点过账失败，请重试", tx.commit());

  logAction(h.DB, r.cv_actor, "库存", "盘点过账", std::to_string(countId),
            countNo + " 盘盈 " + std::to_string(gain) + " 盘亏 " + std::to_string(-loss));
  // loss is summed as a negative number and shown as a positive one: differences of 4, -1 and -2
  // give a gain of 4 and a loss of 3.
  return ok({{"message", "盘点已过账"}, {"gain_qty", gain}, {"loss_qty", -loss}});
}

// Changes only the header: no stock was touched while the count was open, so there is nothing to
// reverse, and the entered figures remain on the lines.
Reply cancelStockCount(Handler& h, Request& r) {
  auto tx = CV_TRY(h.DB.begin());
  const Json count = CV_TRY(openCount(tx, int64Param(r, "id")));
  const std::string at = clock::now();
  // posted_at is written as empty text because kCloseCount serves posting and cancelling alike.
  CV_TRY(tx.exec(kCloseCount, kCancelled, "", at, toInt(count["id"])));
  CV_TRY_AS("取消盘点失败，请重试", tx.commit());
  logAction(h.DB, r.cv_actor, "库存", "取消盘点", std::to_string(toInt(count["id"])),
            toStr(count["count_no"]));
  return ok(message("盘点单已取消"));
}

// One row per line, counted or not, ending in an empty cell. The stock shown is the frozen
// book_qty, without later moves.
Result<Json> exportSheetRows(Conn& q, int64_t countId) {
  auto count = CV_TRY(q.queryOne(kSelectCount, countId));
  if (!count) return failure("盘点单不存在");
  Json rows = Json::array();
  for (const auto& l : CV_TRY(linesOf(q, *count)))
    rows.push_back(
        {l["product_name"], l["product_code"], l["sku_code"], l["spec"], l["book_qty"], nullptr});
  return rows;
}

// Works for a count in any status; while it is open, the moves and therefore the differences still
// follow the ledger.
Result<Json> exportResultRows(Conn& q, int64_t countId) {
  auto count = CV_TRY(q.queryOne(kSelectCount, countId));
  if (!count) return failure("盘点单不存在");
  Json rows = Json::array();
  for (const auto& l : CV_TRY(linesOf(q, *count))) {
    // Uncounted lines have a null difference, so they are left out before it is read as a number.
    // Lines posted under "zero" hold a 0 and do appear.
    if (l["counted_qty"].is_null()) continue;
    const int64_t difference = toInt(l["difference"]);
    // Keeps the sign, so 2 missing units at a cost of 800 give -1600. An overflowing product fails
    // the whole export instead of producing a wrong cell.
    const int64_t atCost = CV_TRY(checkedMul("差异金额", difference, toInt(l["cost_price"])));
    rows.push_back({l["product_name"], l["sku_code"], l["spec"], l["book_qty"], l["moved_qty"],
                    l["counted_qty"], difference, l["cost_price"], atCost});
  }
  return rows;
}

} // namespace cv::stockcount
