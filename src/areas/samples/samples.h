// Samples lent to anchors: lending takes the units out of stock, returns put them back, and
// what never comes back is written off as loss at the cost price of the day it was lent.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string_view>

namespace cv::samples {

// The rows of the samples workbook as cell arrays in column order (money in cents): records of
// `status` and of an anchor containing `anchor` (when given), newest first.
Result<Json> exportRows(Conn& q, std::string_view status, std::string_view anchor);

Reply listSamples(Handler& h, Request& r);
Reply pendingSamples(Handler& h, Request& r);
Reply createSample(Handler& h, Request& r);
Reply returnSample(Handler& h, Request& r);

} // namespace cv::samples
