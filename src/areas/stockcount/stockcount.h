// Stock counts (盘点): the book stock of the SKUs in scope frozen when a count opens, the counted
// quantities scanned or typed while sales go on, and the differences booked through the ledger
// when the count is posted.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <cstdint>

namespace cv::stockcount {

// The rows of the count sheet to fill in, as cell arrays in column order: product name, product
// code, SKU code, spec, the book stock at the start and an empty counted quantity.
Result<Json> exportSheetRows(Conn& q, int64_t countId);
// The rows of a count's result: product name, SKU code, spec, book stock, moves since the
// start, counted quantity, difference, unit cost and the difference at cost (cents), for every
// counted line; the last two are cost columns, which a login without the costs right does not
// receive.
Result<Json> exportResultRows(Conn& q, int64_t countId);

Reply createStockCount(Handler& h, Request& r);
Reply listStockCounts(Handler& h, Request& r);
Reply getStockCount(Handler& h, Request& r);
Reply scanStockCount(Handler& h, Request& r);
Reply setStockCountLines(Handler& h, Request& r);
Reply postStockCount(Handler& h, Request& r);
Reply cancelStockCount(Handler& h, Request& r);

} // namespace cv::stockcount
