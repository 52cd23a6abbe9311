// Orders: entry and amendment (stock taken out and put back through the ledger, the buyer
// bound to a customer record), the order list and detail, and cancellation.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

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

Reply listOrders(Handler& h, Request& r);
Reply getOrder(Handler& h, Request& r);
Reply createOrder(Handler& h, Request& r);
Reply updateOrder(Handler& h, Request& r);
Reply cancelOrder(Handler& h, Request& r);

} // namespace cv::orders
