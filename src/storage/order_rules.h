// Which order rows count, written once for both readers of the rule: the areas' queries (through
// the aliases in areas/orders/orders.h) and the triggers that keep the derived tables, whose rows
// are `new` and `old`. Each macro takes the row's name as a string literal and expands to a
// string literal, so that SQL constants splice it in where they are written.
#pragma once

// An order that is the replacement of an exchange: shipped like an order, never a sale. The
// order's id alone decides it, so that reads which sum an index without the order rows keep
// doing so (the id is in every index).
#define CV_REPLACEMENT_ROW(row) row ".id IN (SELECT order_id FROM order_replacement)"

// Orders whose goods left stock on the shop's account: the counted orders and the replacements
// of exchanges, neither deleted nor closed.
#define CV_GOODS_OUT_ORDER_ROW(row) row ".deleted = 0 AND " row ".status <> '已关闭'"

// Orders that count in sales figures: not deleted, not closed, no replacement.
#define CV_COUNTED_ORDER_ROW(row) CV_GOODS_OUT_ORDER_ROW(row) " AND NOT " CV_REPLACEMENT_ROW(row)

// Orders whose lines count as sold: not deleted, neither closed nor refunded, no replacement.
#define CV_SOLD_ORDER_ROW(row)                                                                     \
  row ".deleted = 0 AND " row ".status NOT IN ('已关闭', '已退款') AND NOT " CV_REPLACEMENT_ROW(row)

// Claims whose goods came back into stock: completed, restocked, and more than a refund alone.
#define CV_RESTOCKED_CLAIM_ROW(row)                                                                \
  row ".status = '已完成' AND " row ".is_restock = 1 AND " row ".type <> '仅退款'"
