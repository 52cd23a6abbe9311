// Entering and amending orders. An order is written with its customer binding, its number, its
// lines and its stock deductions in one transaction, or not at all.
#include "areas/orders/orders.h"

#include "areas/customers/customers.h"
#include "areas/skus/skus.h"
#include "areas/stock/stock.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/numbering.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/settings.h"
#include "http/decode.h"

#include <vector>

namespace cv::orders {
namespace {

struct orderItemReq {
  int64_t sku_id = 0, qty = 0, price = 0;
};
CV_REQUEST_FIELDS(orderItemReq, sku_id, qty, price)

struct orderReq {
  int64_t session_id = 0;
  std::string buyer_nickname, phone, address;
  int64_t freight = 0;
  bool free_shipping = false, is_sample = false;
  std::string remark;
  std::vector<orderItemReq> items;
};
CV_REQUEST_FIELDS(orderReq, session_id, buyer_nickname, phone, address, freight, free_shipping,
                  is_sample, remark, items)
CV_REQUEST_RULES(orderReq, text("buyer_nickname", "买家昵称", 40), text("phone", "联系电话", 20),
                 lines("address", "收货地址", 200), lines("remark", "备注", 200))

// One priced line, ready to be written.
struct itemRow {
  skus::skuSnapshot sku;
  int64_t qty = 0, price = 0, amount = 0;
};

// The first bad line as its refusal, or nullopt when every line is usable.
std::optional<std::string> normalizeItems(const std::vector<orderItemReq>& items) {
  if (items.empty()) return "请至少添加一条商品明细";
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    if (items[i].sku_id <= 0) return "第 " + n + " 行未选择商品规格";
    if (items[i].qty <= 0) return "第 " + n + " 行数量必须大于 0";
    if (items[i].price < 0) return "第 " + n + " 行金额不能为负数";
    if (items[i].qty > kMaxQty) return "第 " + n + " 行数量不能超过 " + std::to_string(kMaxQty);
    if (items[i].price > kMaxAmountCents) return "第 " + n + " 行单价不能超过 1 亿元";
  }
  return std::nullopt;
}

// The freight of an order within the figures a request may carry.
Result<void> checkOrderLimits(const orderReq& req) {
  return checkAmount("运费", req.freight);
}

// The amount of `qty` at `price` added to `goods`, in checked arithmetic.
Result<int64_t> addLine(int64_t& goods, int64_t qty, int64_t price) {
  const int64_t amount = CV_TRY(checkedMul("订单金额", qty, price));
  goods = CV_TRY(checkedAdd("订单金额", goods, amount));
  return amount;
}

constexpr const char* kUpdateCustomerAddress = R"(
UPDATE base_customer
SET address = ?, updated_at = ?
WHERE id = ?)";

constexpr const char* kInsertCustomer = R"(
INSERT INTO base_customer(nickname, phone, address, created_at, updated_at)
VALUES(?, ?, ?, ?, ?))";

// The customer the buyer binds to (customers::findCustomer): when it was found by phone, its
// address is refreshed with the one that came with the order; without a match a new customer
// is made. Runs inside the caller's transaction.
Result<int64_t> matchCustomer(Conn& tx, std::string_view nickname, std::string_view phone,
                              const std::string& address) {
  const std::string nick = trimmed(nickname);
  const std::string tel = trimmed(phone);
  const std::string at = clock::now();
  const auto found = CV_TRY(customers::findCustomer(tx, nick, tel));
  // A phone-less customer found by nickname keeps its record as it was.
  if (found && found->by == customers::MatchedBy::Phone && !address.empty())
    CV_TRY(tx.exec(kUpdateCustomerAddress, address, at, found->id));
  if (found) return found->id;
  auto inserted = CV_TRY(tx.exec(kInsertCustomer, nick, tel, address, at, at));
  return inserted.lastInsertId;
}

constexpr const char* kSelectSession = R"(
SELECT title, anchor_name, platform, status
FROM live_session
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kInsertOrder = R"(
INSERT INTO live_order(order_no, session_id, session_title, customer_id, buyer_nickname, phone,
                       address, goods_amount, freight, total_amount, free_shipping, is_sample,
                       order_type, status, anchor_name, platform, remark, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '待发货', ?, ?, ?, ?, ?))";

constexpr const char* kInsertItem = R"(
INSERT INTO live_order_item(order_id, product_id, sku_id, product_name, sku_code, spec, qty,
                            price, cost_price, amount)
VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

constexpr const char* kUpdateRemark = R"(
UPDATE live_order
SET remark = ?, updated_at = ?
WHERE id = ?)";

constexpr const char* kSelectLines = R"(
SELECT sku_id, qty
FROM live_order_item
WHERE order_id = ?
ORDER BY id)";

constexpr const char* kDeleteLines = R"(
DELETE FROM live_order_item
WHERE order_id = ?)";

constexpr const char* kUpdateOrder = R"(
UPDATE live_order
SET buyer_nickname = ?, phone = ?, address = ?, goods_amount = ?, freight = ?, total_amount = ?,
    free_shipping = ?, is_sample = ?, order_type = ?, remark = ?, updated_at = ?
WHERE id = ?)";

const char* orderType(bool isSample) {
  return isSample ? "样品订单" : "直播订单";
}

Result<void> insertLine(Conn& tx, int64_t orderId, const itemRow& line) {
  if (!tx.exec(kInsertItem, orderId, line.sku.ProductID, line.sku.SKUID, line.sku.ProductName,
               line.sku.SKUCode, line.sku.Spec, line.qty, line.price, line.sku.CostPrice,
               line.amount))
    return failure("保存订单明细失败");
  return {};
}

std::string orderIdText(int64_t id) {
  return std::to_string(id);
}

} // namespace

Reply createOrder(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<orderReq>(r));
  const std::string nickname = trimmed(req.buyer_nickname);
  if (req.session_id < 1) return fail("请选择所属直播场次");
  if (nickname.empty()) return fail("请填写买家昵称");
  if (req.freight < 0) return fail("运费不能为负数");
  CV_TRY(checkOrderLimits(req));
  if (auto bad = normalizeItems(req.items)) return fail(*bad);
  const std::string prefix = getConfig(h.DB, "order_no_prefix", "CV");

  // The session is read inside the transaction, so that it cannot be deleted or cancelled
  // between the check and the insert.
  auto tx = CV_TRY(h.DB.begin());
  auto session = CV_TRY(tx.queryOne(kSelectSession, req.session_id));
  if (!session) return fail("所属直播场次不存在");
  if (toStr((*session)["status"]) == "已取消") return fail("所属直播场次已取消，无法录入订单");

  std::vector<itemRow> lines;
  int64_t goods = 0;
  for (const auto& item : req.items) {
    skus::skuSnapshot sku = CV_TRY(skus::loadSku(tx, item.sku_id));
    const int64_t amount = CV_TRY(addLine(goods, item.qty, item.price));
    lines.push_back({std::move(sku), item.qty, item.price, amount});
  }
  auto customer = matchCustomer(tx, nickname, req.phone, req.address);
  if (!customer) return fail("保存客户档案失败");
  const std::string orderNo = nextNo(tx, prefix, "live_order", "order_no");
  const int64_t freight = req.free_shipping ? 0 : req.freight;
  const int64_t total = CV_TRY(checkedAdd("订单金额", goods, freight));
  CV_TRY(checkAmount("订单金额", total));
  const std::string at = clock::now();
  auto inserted = CV_TRY_PREFIX(
      "保存订单失败：",
      tx.exec(kInsertOrder, orderNo, req.session_id, toStr((*session)["title"]), *customer,
              nickname, req.phone, req.address, goods, freight, total, req.free_shipping,
              req.is_sample, orderType(req.is_sample), toStr((*session)["anchor_name"]),
              toStr((*session)["platform"]), req.remark, at, at));
  const int64_t orderId = inserted.lastInsertId;
  for (const auto& line : lines) {
    CV_TRY(insertLine(tx, orderId, line));
    CV_TRY(stock::adjustStock(tx, line.sku.SKUID, -line.qty, "订单出库", orderNo,
                              "订单成交自动扣减", r.cv_actor));
  }
  CV_TRY_AS("保存订单失败，请重试", tx.commit());
  logAction(h.DB, r.cv_actor, "订单", "新增订单", orderIdText(orderId),
            orderNo + " 买家 " + nickname + " 金额 " + std::to_string(total) + " 分");
  return ok({{"id", orderId}, {"order_no", orderNo}});
}

// The status is read inside the transaction that changes the order, so that a shipment or a
// cancellation arriving at the same moment cannot be overtaken by an amendment that would put
// the same goods back twice.
Reply updateOrder(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<orderReq>(r));
  const int64_t id = int64Param(r, "id");
  auto tx = CV_TRY(h.DB.begin());
  auto state = CV_TRY(loadOrderState(tx, id));
  if (!state) return fail("订单不存在");
  const std::string status = state->status;
  const std::string orderNo = state->order_no;
  if (status == "已关闭" || status == "已退款")
    return fail("订单当前状态为「" + status + "」，不允许修改");
  // A replacement carries what its exchange claim says; the claim is where it changes.
  if (CV_TRY(isReplacement(tx, id))) return fail("换货补发单不能修改");
  if (status != "待发货") {
    CV_TRY_AS("保存备注失败", tx.exec(kUpdateRemark, req.remark, clock::now(), id));
    CV_TRY_AS("保存备注失败", tx.commit());
    logAction(h.DB, r.cv_actor, "订单", "修改订单备注", orderIdText(id), orderNo);
    return ok(message("订单已发货，仅备注已更新"));
  }

  const std::string nickname = trimmed(req.buyer_nickname);
  if (nickname.empty()) return fail("请填写买家昵称");
  if (req.freight < 0) return fail("运费不能为负数");
  CV_TRY(checkOrderLimits(req));
  if (auto bad = normalizeItems(req.items)) return fail(*bad);

  auto oldLines = tx.queryMaps(kSelectLines, id);
  if (!oldLines) return fail("读取订单明细失败");
  for (const auto& line : *oldLines)
    CV_TRY(stock::adjustStock(tx, toInt(line["sku_id"]), toInt(line["qty"]), "订单改单回库",
                              orderNo, "订单改单调整库存", r.cv_actor));
  CV_TRY_AS("更新订单明细失败", tx.exec(kDeleteLines, id));
  int64_t goods = 0;
  for (size_t i = 0; i < req.items.size(); ++i) {
    const auto& item = req.items[i];
    auto sku = skus::loadSku(tx, item.sku_id);
    if (!sku) return fail("第 " + std::to_string(i + 1) + " 行：" + sku.error().msg);
    const int64_t amount = CV_TRY(addLine(goods, item.qty, item.price));
    const itemRow line{std::move(*sku), item.qty, item.price, amount};
    if (!insertLine(tx, id, line)) return fail("更新订单明细失败");
    CV_TRY(stock::adjustStock(tx, line.sku.SKUID, -line.qty, "订单出库", orderNo,
                              "订单改单扣减库存", r.cv_actor));
  }
  const int64_t freight = req.free_shipping ? 0 : req.freight;
  const int64_t total = CV_TRY(checkedAdd("订单金额", goods, freight));
  CV_TRY(checkAmount("订单金额", total));
  if (!tx.exec(kUpdateOrder, nickname, req.phone, req.address, goods, freight, total,
               req.free_shipping, req.is_sample, orderType(req.is_sample), req.remark, clock::now(),
               id))
    return fail("保存订单失败");
  CV_TRY_AS("保存订单失败，请重试", tx.commit());
  logAction(h.DB, r.cv_actor, "订单", "修改订单", orderIdText(id),
            orderNo + " 改单后金额 " + std::to_string(total) + " 分");
  return ok(message("订单已保存"));
}

} // namespace cv::orders
