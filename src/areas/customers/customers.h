// The customer file: hand maintenance of buyers, the list with each customer's purchase
// figures, the detail with the order history, and the reconciliation of sales and refunds per
// customer over a period. Order entry creates most customers; this area only reads orders.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::customers {

Reply listCustomers(Handler& h, Request& r);
Reply getCustomer(Handler& h, Request& r);
Reply createCustomer(Handler& h, Request& r);
Reply updateCustomer(Handler& h, Request& r);
Reply deleteCustomer(Handler& h, Request& r);
Reply customerReconcile(Handler& h, Request& r);

} // namespace cv::customers
