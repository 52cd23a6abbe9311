// After-sales: claims against one SKU of an order (refund only, return and refund, exchange)
// and their small status machine. Registering a refund marks the order as refunding;
// completing a claim restocks returned goods, books the completed refunds on the order and
// settles its status; rejecting one undoes the refunding mark.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "common/query_builder.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string_view>

namespace cv::aftersales {

// The filters of the after-sales list and its workbook; an empty member sets no condition. The
// texts are used as given: the list trims what it reads, the workbook takes them as received.
struct listFilter {
  std::string type, status;
  std::string keyword; // inside the order number, the reason or the buyer's nickname
  std::string start, end;
};
// Adds the after-sales list's conditions to `qb`, over `after_sale a` joined to its
// `live_order o`: one filter per member of `f`.
void addListFilter(queryBuilder& qb, const listFilter& f);
// The rows of the after-sales workbook as cell arrays in column order (money in cents): the
// after-sales list's rows for `f`, newest first.
Result<Json> exportRows(Conn& q, const listFilter& f);

Reply listAfterSales(Handler& h, Request& r);
Reply createAfterSale(Handler& h, Request& r);
Reply updateAfterSaleStatus(Handler& h, Request& r);

} // namespace cv::aftersales
