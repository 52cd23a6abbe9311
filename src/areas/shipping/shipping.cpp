/*
 * Registers shipments for one order or for a batch, and lists the shipment records. Both ways of
 * shipping load the order's state inside a transaction, pass that status to recordShipment and
 * commit, and the operation log is written only afterwards. A single registration accepts several
 * statuses and explains a refusal, while a batch takes only waiting orders, gives each its own
 * transaction and reports just how many went out. The list builds one FROM and WHERE text for its
 * rows and shares the join with its count.
 */
#include "areas/shipping/shipping.h"

#include "areas/orders/orders.h"
#include "areas/shipping/ship_records.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/decode.h"
#include "storage/derived_tables.h"

#include <optional>
#include <vector>

namespace cv::shipping {
namespace {

struct shipReq {
  std::string express_company, express_no, ship_time;
  std::optional<int64_t> freight_cost; // cents; the setting's default when missing
};
CV_REQUEST_FIELDS(shipReq, express_company, express_no, ship_time, freight_cost)
CV_REQUEST_RULES(shipReq, text("express_company", "快递公司", 40),
                 text("express_no", "快递单号", 40), dateTime("ship_time"),
                 range("freight_cost", 0, kMaxAmountCents, "运费成本须为 0 到 1 亿元"))

struct batchShipReq {
  std::vector<int64_t> ids;
  std::string express_company, express_no;
};
CV_REQUEST_FIELDS(batchShipReq, ids, express_company, express_no)
CV_REQUEST_RULES(batchShipReq, text("express_company", "快递公司", 40),
                 text("express_no", "快递单号", 40))

constexpr const char* kShipmentFrom = R"(
FROM ship_record s
JOIN live_order o ON o.id = s.order_id)";

// Unfiltered, the list holds the shipments of every live order, whose number list_total keeps
// (a count would join every shipment to its order).
constexpr ListCount kShipmentCount{.from = kShipmentFrom, .keptTotal = "shipments"};

constexpr const char* kSelectShipments = R"(
SELECT s.*, o.order_no, o.buyer_nickname, o.phone, o.address, o.total_amount,
       o.status AS order_status, o.session_title)";

// Ships one order of a batch in a transaction of its own: true when it was awaiting shipment
// and its record and status change were committed. Anything else skips the order.
bool shipOne(Handler& h, int64_t id, const std::string& company, const std::string& expressNo,
             int64_t freightCost) {
  auto tx = h.DB.begin();
  if (!tx) return false;
  auto state = orders::loadOrderState(*tx, id);
  // Three cases skip the order: the read failed, there is no such order, or it is not waiting. An
  // id repeated in the batch is skipped the second time, since the first pass already changed its
  // status.
  if (!state || !*state || (*state)->status != "待发货") return false;
  const std::string at = clock::now();
  // A batch carries no ship time, so the moment of registration serves as both ship time and
  // creation time.
  if (!recordShipment(*tx, id, "待发货", company, expressNo, at, at, freightCost)) return false;
  return tx->commit().has_value();
}

} // namespace

// The status is read inside the registration's transaction, so that a cancellation at the
// same moment cannot be followed by a shipment of the closed order.
Reply shipOrder(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<shipReq>(r));
  const std::string company = trimmed(req.express_company);
  const std::string expressNo = trimmed(req.express_no);
  if (company.empty() || expressNo.empty()) return fail("请填写快递公司与快递单号");
  const int64_t id = int64Param(r, "id");
  // A cost of 0 in the request stands; only a missing one takes the default. value_or evaluates
  // its argument either way, so the setting is read each time, and that happens before the
  // transaction begins.
  const int64_t freightCost = req.freight_cost.value_or(defaultFreightCost(h.DB));
  auto tx = CV_TRY(h.DB.begin());
  auto state = CV_TRY(orders::loadOrderState(tx, id));
  if (!state) return fail("订单不存在");
  const std::string status = state->status;
  // Any other status passes, including an order already shipped: it gains a further shipment
  // record and recordShipment leaves its status alone.
  if (status == "已关闭" || status == "已退款" || status == "退款中")
    return fail("订单当前状态为「" + status + "」，无法登记发货");
  const std::string at = clock::now();
  std::string shipTime = trimmed(req.ship_time);
  if (shipTime.empty()) shipTime = at;
  if (!recordShipment(tx, id, status, company, expressNo, shipTime, at, freightCost))
    return fail("保存发货信息失败");
  CV_TRY_AS("保存发货信息失败，请重试", tx.commit());
  // Logged after the commit, so a registration that failed leaves no entry.
  logAction(h.DB, r.cv_actor, "发货", "登记发货", std::to_string(id),
            state->order_no + " " + company + " " + expressNo);
  return ok(message("发货信息已登记"));
}

Reply batchShip(Handler& h, Request& r) {
  const auto req = CV_TRY(decodeBody<batchShipReq>(r, "请选择需要发货的订单"));
  if (req.ids.empty()) return fail("请选择需要发货的订单");
  const std::string company = trimmed(req.express_company);
  if (company.empty()) return fail("请填写快递公司");
  // Read once for the whole batch, so its orders all get the same cost; the batch request has no
  // field for one.
  const int64_t freightCost = defaultFreightCost(h.DB);
  int64_t shipped = 0;
  for (const int64_t id : req.ids)
    if (shipOne(h, id, company, req.express_no, freightCost)) ++shipped;
  // Skipped orders do not fail the batch unless nothing was shipped. With five ids of which two
  // are no longer waiting, the answer is a success with a count of 3.
  if (shipped == 0) return fail("所选订单均不满足发货条件");
  const std::string count = std::to_string(shipped);
  logAction(h.DB, r.cv_actor, "发货", "批量发货", "",
            "成功发货 " + count + " 单，快递公司 " + company);
  return ok({{"message", "成功发货 " + count + " 单"}, {"count", shipped}});
}

Reply listShipments(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  // Set as scope and not as a filter, because it holds for every listing, including the unfiltered
  // one whose total is kept.
  qb.scope("o.deleted = 0");
  if (auto v = trimmed(r.queryValue("express_company")); !v.empty())
    qb.add("s.express_company LIKE ? ESCAPE '\\'", likeArg(v));
  // The parentheses hold the three alternatives together against the other conditions, and each
  // placeholder needs its own copy of the argument.
  if (auto v = trimmed(r.queryValue("keyword")); !v.empty())
    qb.add("(s.express_no LIKE ? ESCAPE '\\' OR o.order_no LIKE ? ESCAPE '\\' OR o.buyer_nickname "
           "LIKE ? ESCAPE '\\')",
           likeArg(v), likeArg(v), likeArg(v));
  qb.dateRange("s.ship_time", r.queryValue("start"), r.queryValue("end"));
  const std::string from = std::string(kShipmentFrom) + qb.where();
  const int64_t total = CV_TRY(listTotal(h.DB, qb, kShipmentCount));
  // The page size and offset follow the filter's parameters, matching the placeholders at the end
  // of the text. Sorting by the unique id keeps the order of rows definite from page to page.
  Json list = CV_TRY(h.DB.DB().queryMaps(std::string(kSelectShipments) + from +
                                             "\nORDER BY s.id DESC\nLIMIT ? OFFSET ?",
                                         qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(list), total, page));
}

} // namespace cv::shipping
