// Per-order tracking numbers: typed or scanned one per order, or read from the courier's sheet,
// checked row by row in one transaction (a dry run shows the verdicts and writes nothing), and
// the courier's sheet written out for the merchant to fill in.
#include "areas/shipping/shipping.h"

#include "areas/orders/orders.h"
#include "areas/shipping/ship_records.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/settings.h"
#include "http/decode.h"

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace cv::shipping {
namespace {

// The rows of one worksheet, as spreadsheet programs have them.
constexpr double kMaxSheetRows = 1048576;

// One row of either request: the order by id (typed on the desk) or by number (a sheet). `line`
// is the row's number on the sheet, which answers and reasons name; zero names the position.
struct shipRow {
  int64_t id = 0, line = 0;
  std::string order_no, express_company, express_no;
  std::optional<int64_t> freight_cost; // cents; the setting's default when missing
};
CV_REQUEST_FIELDS(shipRow, id, line, order_no, express_company, express_no, freight_cost)
CV_REQUEST_RULES(shipRow, text("express_company", "快递公司", 40),
                 text("express_no", "快递单号", 40), range("id", 0, kMaxId, "订单不存在"),
                 range("line", 0, kMaxSheetRows, "参数格式不正确"),
                 range("freight_cost", 0, kMaxAmountCents, "运费成本须为 0 到 1 亿元"))

// `append` lets an order already shipped gain a further tracking number.
struct shipRowsReq {
  std::vector<shipRow> rows;
  bool dry_run = false, append = false;
};
CV_REQUEST_FIELDS(shipRowsReq, rows, dry_run, append)

enum class FindBy { Id, Number };

constexpr const char* kSelectByNumber = R"(
SELECT id, status, order_no
FROM live_order
WHERE order_no = ?
  AND deleted = 0)";

constexpr const char* kHasShipmentNo = R"(
SELECT COUNT(1)
FROM ship_record
WHERE order_id = ?
  AND express_no = ?)";

constexpr const char* kShipSheetSelect = R"(
SELECT o.order_no, o.buyer_nickname, o.phone, o.address,
       COALESCE((SELECT GROUP_CONCAT(i.product_name || ' ' || i.spec || ' ×' || i.qty, '；')
                 FROM live_order_item i
                 WHERE i.order_id = o.id), '') AS items,
       (SELECT COALESCE(SUM(i.qty), 0)
        FROM live_order_item i
        WHERE i.order_id = o.id) AS pieces,
       '' AS express_company, '' AS express_no
FROM live_order o)";

// What earlier rows of the same request used: the first line of each text, the orders seen.
struct seenRows {
  std::map<std::string, int64_t> orderNos, expressNos;
  std::set<int64_t> ids;
};

// The order a row names, as found.
struct verdict {
  int64_t id = 0;
  std::string order_no, status;
};

// Finds the order a row names and its status; the reason when there is none.
Result<std::string> findOrder(Conn& tx, const shipRow& row, FindBy by, int64_t line, seenRows& seen,
                              verdict& v) {
  if (by == FindBy::Id) {
    v.id = row.id;
    auto state = CV_TRY(orders::loadOrderState(tx, row.id));
    if (!state) return std::string("订单不存在");
    v.order_no = state->order_no;
    v.status = state->status;
    return std::string();
  }
  v.order_no = trimmed(row.order_no);
  if (v.order_no.empty()) return std::string("订单号不能为空");
  if (auto [it, fresh] = seen.orderNos.emplace(v.order_no, line); !fresh)
    return "与第 " + std::to_string(it->second) + " 行订单号重复";
  auto found = CV_TRY(tx.queryOne(kSelectByNumber, v.order_no));
  if (!found) return std::string("订单不存在");
  v.id = toInt((*found)["id"]);
  v.status = toStr((*found)["status"]);
  return std::string();
}

// The checks after the order was found, in order; the empty text when the row may ship.
Result<std::string> rowReason(Conn& tx, const verdict& v, const std::string& company,
                              const std::string& expressNo, int64_t line, bool append,
                              seenRows& seen) {
  if (v.status != "待发货" && v.status != "已发货")
    return "订单当前状态为「" + v.status + "」，不可发货";
  if (v.status == "已发货" && !append) return std::string("订单已发货");
  if (company.empty()) return std::string("快递公司不能为空");
  if (expressNo.empty()) return std::string("快递单号不能为空");
  if (auto fault = expressNoFault(expressNo); !fault.empty()) return fault;
  if (auto [it, fresh] = seen.expressNos.emplace(expressNo, line); !fresh)
    return "与第 " + std::to_string(it->second) + " 行快递单号重复";
  if (!seen.ids.insert(v.id).second) return std::string("订单重复");
  if (CV_TRY(tx.queryInt(kHasShipmentNo, v.id, expressNo)) > 0)
    return std::string("该快递单号已登记");
  return std::string();
}

// Checks every row in one transaction and, unless it is a dry run, ships the good ones in it.
Reply shipRows(Handler& h, Request& r, FindBy by, size_t maxRows, const char* tooMany,
               const char* action) {
  auto req = CV_TRY(decodeBody<shipRowsReq>(r));
  if (req.rows.empty()) return fail("请选择要发货的订单");
  if (req.rows.size() > maxRows) return fail(tooMany);
  const int64_t defaultCost = defaultFreightCost(h.DB);
  auto tx = CV_TRY(h.DB.begin());
  const std::string at = clock::now();
  seenRows seen;
  Json rows = Json::array();
  int64_t okCount = 0;
  for (size_t i = 0; i < req.rows.size(); ++i) {
    const auto line = req.rows[i].line > 0 ? req.rows[i].line : static_cast<int64_t>(i + 1);
    const std::string company = trimmed(req.rows[i].express_company);
    const std::string expressNo = trimmed(req.rows[i].express_no);
    verdict v;
    std::string reason = CV_TRY(findOrder(tx, req.rows[i], by, line, seen, v));
    if (reason.empty())
      reason = CV_TRY(rowReason(tx, v, company, expressNo, line, req.append, seen));
    const bool good = reason.empty();
    if (good && !req.dry_run)
      CV_TRY_PREFIX("保存发货信息失败：",
                    recordShipment(tx, v.id, v.status, company, expressNo, at, at,
                                   req.rows[i].freight_cost.value_or(defaultCost)));
    okCount += good ? 1 : 0;
    rows.push_back(
        {{"line", line}, {"id", v.id}, {"order_no", v.order_no}, {"ok", good}, {"reason", reason}});
  }
  const int64_t shipped = req.dry_run ? 0 : okCount;
  if (shipped > 0) CV_TRY_AS("保存发货信息失败，请重试", tx.commit());
  const std::string count = std::to_string(shipped);
  if (shipped > 0) logAction(h.DB, r.cv_actor, "发货", action, "", "逐单发货 " + count + " 单");
  return ok({{"rows", std::move(rows)},
             {"ok_count", okCount},
             {"bad_count", static_cast<int64_t>(req.rows.size()) - okCount},
             {"shipped", shipped}});
}

} // namespace

Reply shipEach(Handler& h, Request& r) {
  return shipRows(h, r, FindBy::Id, 2000, "一次最多发货 2000 单", "逐单发货");
}

Reply shipImport(Handler& h, Request& r) {
  return shipRows(h, r, FindBy::Number, 5000, "一次最多导入 5000 行", "导入运单号");
}

Result<Json> shipSheetRows(Handler& h, const packingSheetFilter& f) {
  const auto due = CV_TRY(orders::currentShipDeadline(h.DB));
  const waitingFilter filter{
      wholeNumberIn(f.session_id, 1, std::numeric_limits<int64_t>::max()).value_or(0),
      trimmed(f.buyer), f.start, f.end, f.overdue == "1"};
  queryBuilder qb;
  addWaitingFilter(qb, filter, due);
  Conn c = h.DB.DB();
  CV_TRY(orders::addBuyerFilter(c, qb, filter.buyer));
  Json rows = Json::array();
  CV_TRY(c.eachRow(std::string(kShipSheetSelect) + qb.where() + "\nORDER BY o.created_at, o.id",
                   qb.params(), [&](const Json& row) -> Result<void> {
                     rows.push_back(row);
                     return {};
                   }));
  return rows;
}

} // namespace cv::shipping
