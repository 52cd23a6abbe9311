// Orders: entry and amendment (stock taken out and put back through the ledger, the buyer
// bound to a customer record), the order list and detail, and cancellation.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::orders {

Reply listOrders(Handler& h, Request& r);
Reply getOrder(Handler& h, Request& r);
Reply createOrder(Handler& h, Request& r);
Reply updateOrder(Handler& h, Request& r);
Reply cancelOrder(Handler& h, Request& r);

} // namespace cv::orders
