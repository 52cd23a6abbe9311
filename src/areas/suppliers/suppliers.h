// The supplier file: where the goods come from, with contacts and settlement terms.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::suppliers {

Reply listSuppliers(Handler& h, Request& r);
Reply supplierOptions(Handler& h, Request& r);
Reply createSupplier(Handler& h, Request& r);
Reply updateSupplier(Handler& h, Request& r);
Reply deleteSupplier(Handler& h, Request& r);

} // namespace cv::suppliers
