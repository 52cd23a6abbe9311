// Orders: entry and amendment (stock taken out and put back through the ledger, the buyer
// bound to a customer record), the order list and detail, and cancellation.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "common/query_builder.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"
#include "storage/manager.h"
#include "storage/order_rules.h"

#include <optional>
#include <string>
#include <string_view>

// Rules over orders that other areas' queries use, as string literals so that a query
// constant splices them in where it is written (`R"(... WHERE )" CV_COUNTED_ORDER R"( ...)"`).
// Both name the order table `o`.

// Which orders count in sales figures (boards, dashboard, customers, sessions, commission,
// workbooks): not deleted and not closed. The rule itself lives beside the schema, where the
// derived tables' triggers apply it too.
#define CV_COUNTED_ORDER CV_COUNTED_ORDER_ROW("o")

// Which orders' lines count as sold (the hot-product ranking): counted and not refunded.
#define CV_SOLD_ORDER CV_SOLD_ORDER_ROW("o")

// Which orders' goods left stock on the shop's account (the goods cost and freight of a
// session's profit): the counted orders and the replacements of exchanges, neither deleted nor
// closed.
#define CV_GOODS_OUT_ORDER CV_GOODS_OUT_ORDER_ROW("o")

// The lines of order `o` in one text, "<product> <spec> ×<qty>" joined by "；" (NULL for an
// order without lines).
#define CV_ORDER_ITEMS_SUMMARY                                                                     \
  "(SELECT GROUP_CONCAT(i.product_name || ' ' || i.spec || ' ×' || i.qty, '；')\n"               \
  "        FROM live_order_item i\n"                                                               \
  "        WHERE i.order_id = o.id)"

namespace cv::orders {

// Adds the order list's buyer search to `qb`: `buyer` inside the nickname, phone or order
// number of order `o`, found through the order search table (see queryBuilder::addContains,
// which reads it on `q`). Adds nothing for an empty `buyer`.
Result<void> addBuyerFilter(Conn& q, queryBuilder& qb, std::string_view buyer);

struct orderState {
  std::string status;
  std::string order_no;
};

// The status and number of the live (not deleted) order `orderId`, or nullopt when there is
// none. Pass the transaction that is about to change the order, so the status cannot move
// between this read and the change.
Result<std::optional<orderState>> loadOrderState(Conn& q, int64_t orderId);

// The replacement an exchange claim ships: `qty` pieces of `sku_id` whose amount is `amount`
// (cents, the price difference the buyer pays, 0 or more).
struct replacementSpec {
  int64_t original_order_id = 0;
  std::string original_order_no;
  int64_t after_sale_id = 0;
  int64_t sku_id = 0;
  int64_t qty = 0;
  int64_t amount = 0;
};

// Creates the replacement of `spec` as an order "待发货" numbered "<original number>-HH<n>" (n
// from 1 per original order), with the original's session, buyer, address and customer, and
// takes its goods out of stock ("换货出库", the replacement's number as source, by `actor`).
// Returns its status and number; loadSku's text or the shortage text on failure. Runs inside
// the caller's transaction.
Result<orderState> createReplacement(Conn& tx, const replacementSpec& spec, std::string_view actor);

// Whether `orderId` is the replacement of an exchange.
Result<bool> isReplacement(Conn& q, int64_t orderId);

// Closes replacement `orderId` (number `orderNo`) while it waits for shipment and puts its goods
// back ("换货取消回库"); false, with nothing changed, once it has left that status. Runs inside
// the caller's transaction.
Result<bool> closeReplacement(Conn& tx, int64_t orderId, std::string_view orderNo,
                              std::string_view actor);

// The ship-by deadline of orders awaiting shipment: due `hours` (the setting
// ship_deadline_hours, 48 when unset or out of range) after they were entered, marked 1 in the
// last 6 hours before that and 2 once it has passed. The bounds are entry times counted back
// from now, so that a query compares `created_at` with them directly.
struct shipDeadline {
  int64_t hours = 48;
  std::string overdueBefore; // entered before this: past the deadline
  std::string warnFrom;      // entered at or before this: in its last 6 hours or past it
};
Result<shipDeadline> currentShipDeadline(Manager& db);

// The filters of the order list and its workbook; an empty member sets no condition. The texts
// are used as given: the list trims what it reads, the workbook takes them as received.
struct listFilter {
  std::string session_id, anchor, platform, buyer, status, is_sample;
  std::string ids;     // "3,8,12": only those orders
  std::string overdue; // "1": in the deadline's last hours or past it; "2": past it
  std::string start, end;
  shipDeadline due; // what `overdue` measures against
};
// Adds the order list's conditions to `qb`: live orders (the list's scope) and one filter per
// non-empty member of `f`; the buyer search reads its table on `q`.
Result<void> addListFilter(Conn& q, queryBuilder& qb, const listFilter& f);

// The rows of the orders workbook as cell arrays in column order (money in cents): the newest
// kSheetRowLimit orders of the order list for `f`, and their total.
Result<limitedRows> exportRows(Conn& q, const listFilter& f);

Reply listOrders(Handler& h, Request& r);
Reply getOrder(Handler& h, Request& r);
Reply createOrder(Handler& h, Request& r);
Reply updateOrder(Handler& h, Request& r);
Reply cancelOrder(Handler& h, Request& r);
Reply printOrders(Handler& h, Request& r);

} // namespace cv::orders
