// After-sales: claims against one SKU of an order (refund only, return and refund, exchange)
// and their small status machine. Registering a refund marks the order as refunding;
// completing a claim restocks returned goods, books the completed refunds on the order and
// settles its status; rejecting one undoes the refunding mark.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::aftersales {

Reply listAfterSales(Handler& h, Request& r);
Reply createAfterSale(Handler& h, Request& r);
Reply updateAfterSaleStatus(Handler& h, Request& r);

} // namespace cv::aftersales
