/*
 * Stores one commission order as a live_order row and a live_order_item row per line. The order
 * goes in first with an empty number, is then numbered from the id it received, and the same id
 * ties the lines to it.
 */
#include "testing/commission_seed.h"

namespace cv::testing {
namespace {

constexpr const char* kInsertOrder = R"(
INSERT INTO live_order(order_no, session_id, session_title, buyer_nickname, goods_amount,
                       freight, total_amount, refund_amount, status, anchor_name, platform,
                       deleted, created_at, updated_at)
VALUES('', 1, '测试场次', '买家', ?, ?, ?, ?, ?, ?, '抖音', ?, ?, ?))";

// Order numbers only need to be unique here; entry's dated sequence is not under test.
constexpr const char* kNumberOrder = R"(
UPDATE live_order
SET order_no = 'CV' || printf('%010d', id)
WHERE id = ?)";

constexpr const char* kInsertLine = R"(
INSERT INTO live_order_item(order_id, product_id, sku_id, product_name, sku_code, spec, qty,
                            price, cost_price, amount)
VALUES(?, ?, 0, '商品', '', '默认', ?, ?, 0, ?))";

} // namespace

int64_t CommissionSeed::order(const CommissionOrder& o) {
  int64_t goods = 0;
  for (const auto& l : o.lines)
    goods += l.amount;
  // A given goods value replaces the sum, so the order's figure can differ from its lines on
  // purpose.
  goods = o.goods.value_or(goods);
  const int64_t id = run(kInsertOrder, {goods, o.freight, goods + o.freight, o.refund, o.status,
                                        o.anchor, int64_t{o.deleted}, o.created_at, o.created_at});
  // The number needs the new id, hence a second statement: id 7 becomes CV0000000007.
  run(kNumberOrder, {id});
  // Price is rounded down to a cent, so 1000 for 3 pieces stores 333 while amount stays 1000; a
  // qty of 0 stores price 0 instead of dividing by zero.
  for (const auto& l : o.lines)
    run(kInsertLine, {id, l.product_id, l.qty, l.qty > 0 ? l.amount / l.qty : 0, l.amount});
  return id;
}

} // namespace cv::testing
