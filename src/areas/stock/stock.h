// The stock ledger. adjustStock is the one routine that changes a SKU's stock after its
// creation; every other area that moves goods calls it inside its own transaction, and the
// areas that create SKUs write the opening stock's row through recordOpeningStock. Every
// stock_flow row is written here.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "common/query_builder.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <cstdint>
#include <string_view>

namespace cv::stock {

// Changes the stock of `skuId` by `change` (negative takes goods out) and appends one
// stock_flow row whose operator is `actor` (the request's cv_actor). Runs inside the caller's
// transaction `tx` and never begins, commits or rolls back; on an error the caller must roll back
// (a Transaction does so when it goes out of scope). A change of 0 does nothing. Refuses to go
// below zero with "库存不足：<product> <spec> 当前库存 <n>，本次需要 <m>"; a missing or deleted SKU
// gives loadSku's text.
Result<void> adjustStock(Conn& tx, int64_t skuId, int64_t change, std::string_view changeType,
                         std::string_view sourceNo, std::string_view remark,
                         std::string_view actor);

// Writes the ledger row of a new SKU's opening stock ("期初入库", 0 before, `qty` after) with
// `sourceNo`, `remark`, the time `at` of its creation and the operator `actor`. Nothing for a `qty`
// of 0 or less. Runs on the caller's connection or transaction; the SKU row itself is the caller's.
Result<void> recordOpeningStock(Conn& q, int64_t productId, int64_t skuId, int64_t qty,
                                std::string_view sourceNo, std::string_view remark,
                                std::string_view at, std::string_view actor);

// The rows of the ledger workbook as cell arrays in column order: the newest kSheetRowLimit
// rows whose SKU code, product name or source number contains `keyword`, with `create_time`
// inside [start, end] (empty bound = no condition, bare dates widened), and their total.
Result<limitedRows> exportFlowRows(Conn& q, std::string_view keyword, std::string_view start,
                                   std::string_view end);
// The rows of the stock-warning workbook: live SKUs at or below their product's threshold,
// lowest stock first.
Result<Json> exportWarnRows(Conn& q);

Reply stockIn(Handler& h, Request& r);
Reply stockOut(Handler& h, Request& r);
Reply listStockFlows(Handler& h, Request& r);
Reply stockWarn(Handler& h, Request& r);

} // namespace cv::stock
