// The supplier file: where the goods come from, with contacts and settlement terms.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string_view>

namespace cv::suppliers {

// The rows of the suppliers workbook as cell arrays in column order: live suppliers, newest
// first.
Result<Json> exportRows(Conn& q);

Reply listSuppliers(Handler& h, Request& r);
Reply supplierOptions(Handler& h, Request& r);
Reply createSupplier(Handler& h, Request& r);
Reply updateSupplier(Handler& h, Request& r);
Reply deleteSupplier(Handler& h, Request& r);

} // namespace cv::suppliers
