// The supplier file: where the goods come from, with contacts and settlement terms.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "common/query_builder.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string_view>

namespace cv::suppliers {

// The filters of the supplier list and its workbook: `keyword` inside the name, contact, phone
// or goods (empty: every one), used as given.
struct listFilter {
  std::string keyword;
};
// Adds the supplier list's conditions to `qb`, over `base_supplier s`: live suppliers (the
// list's scope) and the keyword.
void addListFilter(queryBuilder& qb, const listFilter& f);
// The rows of the suppliers workbook as cell arrays in column order: the supplier list's rows
// for `f`, newest first.
Result<Json> exportRows(Conn& q, const listFilter& f);

Reply listSuppliers(Handler& h, Request& r);
Reply supplierOptions(Handler& h, Request& r);
Reply createSupplier(Handler& h, Request& r);
Reply updateSupplier(Handler& h, Request& r);
Reply deleteSupplier(Handler& h, Request& r);

} // namespace cv::suppliers
