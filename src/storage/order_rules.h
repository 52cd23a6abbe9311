// Which order rows count, written once for both readers of the rule: the areas' queries (through
// the aliases in areas/orders/orders.h) and the triggers that keep the derived tables, whose rows
// are `new` and `old`. Each macro takes the row's name as a string literal and expands to a
// string literal, so that SQL constants splice it in where they are written.
#pragma once

// Orders that count in sales figures: not deleted and not closed.
#define CV_COUNTED_ORDER_ROW(row) row ".deleted = 0 AND " row ".status <> '已关闭'"

// Orders whose lines count as sold: not deleted, neither closed nor refunded.
#define CV_SOLD_ORDER_ROW(row) row ".deleted = 0 AND " row ".status NOT IN ('已关闭', '已退款')"

// Claims whose goods came back into stock: completed, restocked, and more than a refund alone.
#define CV_RESTOCKED_CLAIM_ROW(row)                                                                \
  row ".status = '已完成' AND " row ".is_restock = 1 AND " row ".type <> '仅退款'"
