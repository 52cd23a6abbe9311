// Samples lent to anchors: lending takes the units out of stock, returns put them back, and
// what never comes back is written off as loss at the cost price of the day it was lent.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "common/query_builder.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string_view>

namespace cv::samples {

// The filters of the sample list and its workbook; an empty member sets no condition. The
// texts are used as given: the list trims what it reads, the workbook takes them as received.
struct listFilter {
  std::string status;
  std::string anchor;     // inside the anchor's name
  int64_t session_id = 0; // 0: every session
  std::string keyword;    // inside the product name, SKU code or anchor's name
};
// Adds the sample list's conditions to `qb`, over `sample_record r` with its `base_product p`
// and `base_sku s`: one filter per member of `f`.
void addListFilter(queryBuilder& qb, const listFilter& f);
// The rows of the samples workbook as cell arrays in column order (money in cents): the records
// of the list's filters `f`, those without a SKU among them, newest first.
Result<Json> exportRows(Conn& q, const listFilter& f);

Reply listSamples(Handler& h, Request& r);
Reply pendingSamples(Handler& h, Request& r);
Reply createSample(Handler& h, Request& r);
Reply returnSample(Handler& h, Request& r);

} // namespace cv::samples
