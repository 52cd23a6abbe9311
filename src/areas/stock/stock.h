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

// The filters of the ledger list and its workbook; an empty member sets no condition. The
// texts are used as given: the list trims what it reads, the workbook takes them as received.
struct flowFilter {
  int64_t sku_id = 0, product_id = 0; // 0: every one
  std::string change_type, direction;
  std::string keyword; // inside the SKU code, product name or source number
  std::string start, end;
};
// Adds the ledger list's conditions to `qb`, over `stock_flow f` with its `base_sku s` and
// `base_product p` (read by the keyword alone): one filter per member of `f`.
void addFlowFilter(queryBuilder& qb, const flowFilter& f);
// The rows of the ledger workbook as cell arrays in column order: the newest kSheetRowLimit
// rows of the list's filters `f`, those without a product among them, and their total.
Result<limitedRows> exportFlowRows(Conn& q, const flowFilter& f);

// The filters of the stock-warning list and its workbook, as flowFilter's.
struct warnFilter {
  std::string keyword; // inside the product name or SKU code
  std::string category;
};
// Adds the warning list's conditions to `qb`, over `base_sku s` joined to its `base_product p`:
// live SKUs of live products at or below the product's threshold (the list's scope) and one
// filter per member of `f`.
void addWarnFilter(queryBuilder& qb, const warnFilter& f);
// The rows of the stock-warning workbook: the warning list's rows for `f`, lowest stock first.
Result<Json> exportWarnRows(Conn& q, const warnFilter& f);

Reply stockIn(Handler& h, Request& r);
Reply stockOut(Handler& h, Request& r);
Reply listStockFlows(Handler& h, Request& r);
Reply stockWarn(Handler& h, Request& r);

} // namespace cv::stock
