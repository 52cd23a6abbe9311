// Orders: entry and amendment (stock taken out and put back through the ledger, the buyer
// bound to a customer record), the order list and detail, and cancellation.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"
#include "storage/manager.h"

#include <optional>
#include <string>

namespace cv::orders {

struct orderState {
  std::string status;
  std::string order_no;
};

// The status and number of the live (not deleted) order `orderId`, or nullopt when there is
// none. Pass the transaction that is about to change the order, so the status cannot move
// between this read and the change.
Result<std::optional<orderState>> loadOrderState(Conn& q, int64_t orderId);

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

Reply listOrders(Handler& h, Request& r);
Reply getOrder(Handler& h, Request& r);
Reply createOrder(Handler& h, Request& r);
Reply updateOrder(Handler& h, Request& r);
Reply cancelOrder(Handler& h, Request& r);
Reply printOrders(Handler& h, Request& r);

} // namespace cv::orders
