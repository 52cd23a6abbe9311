// One parcel per buyer: the orders awaiting shipment grouped by buyer and address, and shipping
// such a group under one tracking number, all or nothing.
#include "areas/shipping/shipping.h"

#include "areas/orders/orders.h"
#include "areas/shipping/ship_records.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "http/decode.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace cv::shipping {
namespace {

struct parcelShipReq {
  std::vector<int64_t> ids;
  std::string express_company, express_no;
  std::optional<int64_t> freight_cost; // cents for the whole parcel; the default when missing
};
CV_REQUEST_FIELDS(parcelShipReq, ids, express_company, express_no, freight_cost)
CV_REQUEST_RULES(parcelShipReq, text("express_company", "快递公司", 40),
                 text("express_no", "快递单号", 40),
                 range("freight_cost", 0, kMaxAmountCents, "运费成本须为 0 到 1 亿元"))

std::string parcelKeySql() {
  return std::string(kBuyerKey) + " || '|' || " + kAddressKey;
}

// Every waiting order of the filter, oldest first, with its parcel key and pieces.
std::string waitingOrdersSql(const queryBuilder& qb) {
  return "SELECT o.id, o.order_no, o.buyer_nickname, o.phone, o.address, o.total_amount,\n"
         "       o.created_at, " +
         parcelKeySql() +
         " AS parcel_key,\n"
         "       (SELECT COALESCE(SUM(i.qty), 0)\n"
         "        FROM live_order_item i\n"
         "        WHERE i.order_id = o.id) AS qty\n"
         "FROM live_order o" +
         qb.where() + "\nORDER BY o.created_at, o.id";
}

// The order as the merged shipment checks it, read inside its transaction.
std::string parcelOrderSql() {
  return "SELECT o.status, o.order_no, o.goods_amount, " + parcelKeySql() +
         " AS parcel_key\n"
         "FROM live_order o\n"
         "WHERE o.id = ?\n"
         "  AND o.deleted = 0";
}

Json newGroup(const Json& order) {
  return {{"key", order["parcel_key"]},
          {"buyer_nickname", trimmed(toStr(order["buyer_nickname"]))},
          {"phone", trimmed(toStr(order["phone"]))},
          {"address", trimmed(toStr(order["address"]))},
          {"order_ids", Json::array()},
          {"order_nos", Json::array()},
          {"orders", 0},
          {"qty", 0},
          {"total_amount", 0},
          {"oldest_at", order["created_at"]}};
}

void addToGroup(Json& group, const Json& order) {
  group["order_ids"].push_back(order["id"]);
  group["order_nos"].push_back(order["order_no"]);
  group["orders"] = toInt(group["orders"]) + 1;
  group["qty"] = toInt(group["qty"]) + toInt(order["qty"]);
  group["total_amount"] = toInt(group["total_amount"]) + toInt(order["total_amount"]);
}

} // namespace

// The groups come from one pass over the waiting orders, oldest first, so each group is born
// at its oldest order; a stable partition then puts the groups of two or more orders first.
Reply listParcels(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  const waitingFilter filter{int64Param(r, "session_id"), trimmed(r.queryValue("buyer")),
                             r.queryValue("start"), r.queryValue("end")};
  addWaitingFilter(qb, filter, {});
  {
    Conn c = h.DB.DB();
    CV_TRY(orders::addBuyerFilter(c, qb, filter.buyer));
  }
  std::vector<Json> groups;
  std::map<std::string, size_t> byKey;
  const Json orders = CV_TRY(h.DB.DB().queryMaps(waitingOrdersSql(qb), qb.params()));
  for (const Json& order : orders) {
    auto [it, fresh] = byKey.emplace(toStr(order["parcel_key"]), groups.size());
    if (fresh) groups.push_back(newGroup(order));
    addToGroup(groups[it->second], order);
  }
  std::stable_partition(groups.begin(), groups.end(),
                        [](const Json& g) { return toInt(g["orders"]) >= 2; });
  Json list = Json::array();
  const auto total = static_cast<int64_t>(groups.size());
  for (int64_t i = page.offset; i < total && i < page.offset + page.pageSize; ++i)
    list.push_back(std::move(groups[static_cast<size_t>(i)]));
  return ok(pageData(std::move(list), total, page));
}

// Status and buyer are read inside the transaction, so an order cancelled, shipped or moved to
// another address since the list was shown refuses the whole parcel.
Reply shipParcel(Handler& h, Request& r) {
  const auto req = CV_TRY(decodeBody<parcelShipReq>(r, "请选择要合并发货的订单"));
  if (req.ids.empty()) return fail("请选择要合并发货的订单");
  const std::string company = trimmed(req.express_company);
  const std::string expressNo = trimmed(req.express_no);
  if (company.empty()) return fail("快递公司不能为空");
  if (expressNo.empty()) return fail("快递单号不能为空");
  if (auto fault = expressNoFault(expressNo); !fault.empty()) return fail(fault);
  std::vector<int64_t> ids;
  for (const int64_t id : req.ids)
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  const int64_t freightCost = req.freight_cost.value_or(defaultFreightCost(h.DB));
  auto tx = CV_TRY(h.DB.begin());
  std::set<std::string> keys;
  std::vector<int64_t> goods;
  for (const int64_t id : ids) {
    auto order = CV_TRY(tx.queryOne(parcelOrderSql(), id));
    if (!order) return fail("订单不存在");
    const std::string status = toStr((*order)["status"]);
    if (status != "待发货")
      return fail("订单 " + toStr((*order)["order_no"]) + " 当前状态为「" + status +
                  "」，不可发货");
    keys.insert(toStr((*order)["parcel_key"]));
    goods.push_back(toInt((*order)["goods_amount"]));
  }
  if (keys.size() > 1) return fail("所选订单不属于同一买家和地址");
  const std::string at = clock::now();
  const std::vector<int64_t> shares = shareByGoods(freightCost, goods);
  for (size_t i = 0; i < ids.size(); ++i)
    CV_TRY_PREFIX("保存发货信息失败：",
                  recordShipment(tx, ids[i], "待发货", company, expressNo, at, at, shares[i]));
  CV_TRY_AS("保存发货信息失败，请重试", tx.commit());
  const std::string count = std::to_string(ids.size());
  logAction(h.DB, r.cv_actor, "发货", "合并发货", "",
            "合并发货 " + count + " 单，快递单号 " + expressNo);
  return ok({{"message", "已合并发货 " + count + " 单"}, {"count", ids.size()}});
}

} // namespace cv::shipping
