// SKUs: the sellable variants of a product, which carry the stock. Other areas may call
// loadSku; the endpoints are listed in the route table.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "common/query_builder.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cv::skus {

// A live SKU joined with its live product, as read at one moment.
struct skuSnapshot {
  int64_t SKUID = 0;
  int64_t ProductID = 0;
  std::string SKUCode;
  std::string Spec;
  int64_t CostPrice = 0; // cents
  int64_t Price = 0;     // cents
  int64_t Stock = 0;
  std::string ProductName;
  std::string ProductCode;
  std::string Unit;
};

// The SKU `skuId` with its product, both not deleted; "商品 SKU 不存在或已删除" when there is
// no such pair, the database's text for other failures. Pass the caller's transaction when
// stock is about to change, so that Stock is the value seen inside it. Never writes.
Result<skuSnapshot> loadSku(Conn& q, int64_t skuId);

// Inserts a live SKU of `productId` with its opening stock (`stock` units) and, when that is
// above 0, the opening stock's ledger row with `sourceNo` and `remark` by `actor`, all stamped
// `at`. Returns the new SKU's id. Runs on the caller's connection or transaction.
Result<int64_t> insertSku(Conn& q, int64_t productId, std::string_view code, std::string_view spec,
                          int64_t costPrice, int64_t price, int64_t stock, std::string_view at,
                          std::string_view sourceNo, std::string_view remark,
                          std::string_view actor);

// The filters of the SKU list and its workbook; an empty member sets no condition. The
// texts are used as given: the list trims what it reads, the workbook takes them as received.
struct listFilter {
  std::string keyword;    // inside the SKU code, spec, product name or product code
  int64_t product_id = 0; // 0: every product
  bool warnOnly = false;  // the SKUs at or below their product's warning level
};
// Adds the SKU list's conditions to `qb`, over `base_sku s` joined to its `base_product p`:
// live SKUs of live products (the list's scope) and one filter per member of `f`.
void addListFilter(queryBuilder& qb, const listFilter& f);
// The rows of the SKU workbook as cell arrays in column order (money in cents): the SKU list's
// rows for `f`, newest first.
Result<Json> exportRows(Conn& q, const listFilter& f);

Reply listSkus(Handler& h, Request& r);
Reply skuOptions(Handler& h, Request& r);
Reply createSku(Handler& h, Request& r);
Reply updateSku(Handler& h, Request& r);
Reply deleteSku(Handler& h, Request& r);

} // namespace cv::skus
