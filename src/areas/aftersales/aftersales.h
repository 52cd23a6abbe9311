// After-sales: claims against one SKU of an order (refund only, return and refund, exchange)
// and their small status machine. Registering a refund marks the order as refunding;
// completing a claim restocks returned goods, books the completed refunds on the order and
// settles its status; rejecting one undoes the refunding mark.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string_view>

namespace cv::aftersales {

// The rows of the after-sales workbook as cell arrays in column order (money in cents): cases
// of `status` (when given) registered inside [start, end], newest first.
Result<Json> exportRows(Conn& q, std::string_view status, std::string_view start,
                        std::string_view end);

Reply listAfterSales(Handler& h, Request& r);
Reply createAfterSale(Handler& h, Request& r);
Reply updateAfterSaleStatus(Handler& h, Request& r);

} // namespace cv::aftersales
