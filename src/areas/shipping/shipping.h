// Shipping: registering that an order's parcel went out (one order, many with one courier, each
// with its own tracking number typed or imported from the courier's sheet, one buyer's orders as
// one parcel), the list of shipment records, and what the packing desk reads: the waiting orders
// grouped per buyer, the pick list and the courier's sheet. Shipping never moves stock; goods
// left stock at entry.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

#include <string>

namespace cv::shipping {

Reply shipOrder(Handler& h, Request& r);
Reply batchShip(Handler& h, Request& r);
Reply listShipments(Handler& h, Request& r);
Reply shipEach(Handler& h, Request& r);
Reply shipImport(Handler& h, Request& r);
Reply listParcels(Handler& h, Request& r);
Reply shipParcel(Handler& h, Request& r);
Reply pickList(Handler& h, Request& r);

// The filters of the two packing workbooks, as the export request carries them (texts).
struct packingSheetFilter {
  std::string session_id, buyer, start, end, overdue;
};

// The courier's sheet: the live orders awaiting shipment that match `f` ("1" as `overdue`
// keeps those past the deadline), oldest first, one array per order: order number, recipient,
// phone, address, items summary, pieces, then two empty texts for courier and tracking number.
Result<Json> shipSheetRows(Handler& h, const packingSheetFilter& f);

// The pick list of the orders awaiting shipment (session and entry dates of `f`), one array per
// SKU: product name, spec, SKU code, quantity, orders, current stock.
Result<Json> pickListRows(Handler& h, const packingSheetFilter& f);

} // namespace cv::shipping
