// Shipping: registering that an order's parcel went out (one order, or many with one courier),
// and the list of shipment records. Shipping never moves stock; goods left stock at entry.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::shipping {

Reply shipOrder(Handler& h, Request& r);
Reply batchShip(Handler& h, Request& r);
Reply listShipments(Handler& h, Request& r);

} // namespace cv::shipping
