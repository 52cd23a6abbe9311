// Manual stock-in and stock-out, the ledger list and the stock warnings.
#include "areas/stock/stock.h"

#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "common/value_sets.h"
#include "http/decode.h"

namespace cv::stock {
namespace {

// `type` may stay empty, in which case changeStock picks the default for its direction.
struct stockReq {
  int64_t sku_id = 0, qty = 0;
  std::string type, source_no, remark;
};
CV_REQUEST_FIELDS(stockReq, sku_id, qty, type, source_no, remark)
CV_REQUEST_RULES(stockReq, text("source_no", "关联单号", 40), lines("remark", "备注", 200))

enum class Direction { In, Out };

constexpr const char* kFlowColumns = R"(
SELECT f.*, COALESCE(p.name, '') AS product_name, COALESCE(p.code, '') AS product_code,
       COALESCE(s.sku_code, '') AS sku_code, COALESCE(s.spec, '') AS spec)";

// Left joins, so a ledger row stays in the list after its SKU or product row is gone; the COALESCE
// calls in kFlowColumns then show empty text.
constexpr const char* kFlowFrom = R"(
FROM stock_flow f
LEFT JOIN base_sku s ON s.id = f.sku_id
LEFT JOIN base_product p ON p.id = f.product_id)";

// Ordering by id gives the newest row first and keeps pages stable among rows with the same
// create_time.
constexpr const char* kFlowOrder = R"(
ORDER BY f.id DESC
LIMIT ? OFFSET ?)";

// negative and zero are 0 or 1 flags computed per row, so a reader of the list need not compare
// the stock again.
constexpr const char* kWarnColumns = R"(
SELECT s.id, s.sku_code, s.spec, s.stock, s.price, s.cost_price, p.name AS product_name,
       p.code AS product_code, p.warn_stock, p.unit, p.category,
       COALESCE(sup.name, '') AS supplier_name,
       CASE WHEN s.stock < 0 THEN 1 ELSE 0 END AS negative,
       CASE WHEN s.stock = 0 THEN 1 ELSE 0 END AS zero)";

constexpr const char* kWarnFrom = R"(
FROM base_sku s
JOIN base_product p ON p.id = s.product_id
LEFT JOIN base_supplier sup ON sup.id = p.supplier_id)";

constexpr const char* kWarnOrder = R"(
ORDER BY s.stock
LIMIT ? OFFSET ?)";

// The three overall counts in one pass over the live SKUs.
constexpr const char* kWarnCounts = R"(
SELECT COALESCE(SUM(s.stock <= p.warn_stock), 0) AS warn_count,
       COALESCE(SUM(s.stock = 0), 0) AS zero_count,
       COALESCE(SUM(s.stock < 0), 0) AS negative_count
FROM base_sku s
JOIN base_product p ON p.id = s.product_id
WHERE s.deleted = 0
  AND p.deleted = 0)";

// Shared body of stockIn and stockOut. The request is checked first, then adjustStock runs in a
// transaction opened here, and the log entry follows the commit. Any early return after begin
// drops the transaction, which undoes its writes.
Reply changeStock(Handler& h, Request& r, Direction dir) {
  auto req = CV_TRY(decodeBody<stockReq>(r));
  if (req.sku_id <= 0) return fail("请选择商品规格");
  // The quantity is positive in both directions; the sign comes from `dir` below. A negative one
  // would turn a stock-out into a stock-in.
  if (req.qty <= 0) return fail("数量必须大于 0");
  CV_TRY(checkQty("数量", req.qty));
  const bool in = dir == Direction::In;
  // The default is filled in before the list check, so it is checked, stored and logged like a
  // type the client sent.
  if (req.type.empty()) req.type = in ? "采购入库" : "发货出库";
  // Each direction has its own list, so a type found only among the stock-in types is refused for
  // a stock-out.
  if (in ? !contains(stockInTypes, req.type) : !contains(stockOutTypes, req.type))
    return fail("变动类型不正确");

  auto tx = CV_TRY(h.DB.begin());
  // A stock-out of 5 is passed as -5, which the ledger stores as direction "out" with qty 5.
  CV_TRY(adjustStock(tx, req.sku_id, in ? req.qty : -req.qty, req.type, req.source_no, req.remark,
                     r.cv_actor));
  CV_TRY_AS("库存变更失败，请重试", tx.commit());

  // Logged only once the change is committed, so a refused or failed change leaves no entry.
  logAction(h.DB, r.cv_actor, "库存", in ? "库存入库" : "库存出库", std::to_string(req.sku_id),
            req.type + " 数量 " + std::to_string(req.qty));
  return ok(message("库存变更成功"));
}

} // namespace

Reply stockIn(Handler& h, Request& r) {
  return changeStock(h, r, Direction::In);
}
Reply stockOut(Handler& h, Request& r) {
  return changeStock(h, r, Direction::Out);
}

void addFlowFilter(queryBuilder& qb, const flowFilter& f) {
  // Ids of 0 or less set no condition, so a request without the parameter is not filtered by it.
  if (f.sku_id > 0) qb.add("f.sku_id = ?", f.sku_id);
  if (f.product_id > 0) qb.add("f.product_id = ?", f.product_id);
  if (!f.change_type.empty()) qb.add("f.change_type = ?", f.change_type);
  if (!f.direction.empty()) qb.add("f.direction = ?", f.direction);
  if (!f.keyword.empty()) {
    // The escaped keyword is bound three times, once for each placeholder, so % and _ in it should
    // match literally through the ESCAPE clauses.
    const std::string like = likeArg(f.keyword);
    qb.add("(s.sku_code LIKE ? ESCAPE '\\' OR p.name LIKE ? ESCAPE '\\' OR f.source_no LIKE ? "
           "ESCAPE '\\')",
           like, like, like);
  }
  qb.dateRange("f.create_time", f.start, f.end);
}

void addWarnFilter(queryBuilder& qb, const warnFilter& f) {
  // The threshold is the product's and is compared with each SKU alone: with warn_stock 5, SKUs
  // holding 5 and 6 give one warning, for the first.
  qb.scope("s.deleted = 0 AND p.deleted = 0 AND s.stock <= p.warn_stock");
  if (!f.keyword.empty())
    qb.add("(p.name LIKE ? ESCAPE '\\' OR s.sku_code LIKE ? ESCAPE '\\')", likeArg(f.keyword),
           likeArg(f.keyword));
  if (!f.category.empty()) qb.add("p.category = ?", f.category);
}

Reply listStockFlows(Handler& h, Request& r) {
  const Page page = pageParams(r);
  const flowFilter filter{.sku_id = int64Param(r, "sku_id"),
                          .product_id = int64Param(r, "product_id"),
                          .change_type = trimmed(r.queryValue("change_type")),
                          .direction = trimmed(r.queryValue("direction")),
                          .keyword = trimmed(r.queryValue("keyword")),
                          .start = r.queryValue("start"),
                          .end = r.queryValue("end")};
  queryBuilder qb;
  // The list leaves out rows without a product, which the workbook keeps.
  qb.scope("f.product_id > 0");
  addFlowFilter(qb, filter);
  // Only the keyword reads the joined tables; without it the count runs on the ledger alone.
  const std::string where = qb.where();
  // Conditions other than the keyword name only columns of `f`. A new filter on `s` or `p` must
  // also switch this to kFlowFrom, or the count query fails on an unknown alias.
  const std::string countFrom = filter.keyword.empty() ? " FROM stock_flow f" : kFlowFrom;
  const int64_t total =
      CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1)" + countFrom + where, qb.params()));
  // The row query needs the joins even without a keyword because kFlowColumns reads names from
  // them. The page size and offset are bound last, matching LIMIT and OFFSET.
  Json rows = CV_TRY(h.DB.DB().queryMaps(kFlowColumns + std::string(kFlowFrom) + where + kFlowOrder,
                                         qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(rows), total, page));
}

Reply stockWarn(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  addWarnFilter(qb, {.keyword = trimmed(r.queryValue("keyword")),
                     .category = trimmed(r.queryValue("category"))});
  // The count and the page share this text and its parameters, so the total matches the filtered
  // rows.
  const std::string from = std::string(kWarnFrom) + qb.where();
  const int64_t total = CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1)" + from, qb.params()));
  Json rows = CV_TRY(h.DB.DB().queryMaps(kWarnColumns + from + kWarnOrder,
                                         qb.paramsWith(page.pageSize, page.offset)));
  Json data = pageData(std::move(rows), total, page);
  // A failed count leaves the figures at 0 rather than failing the list.
  auto counts = h.DB.DB().queryOne(kWarnCounts);
  // Used both when the query fails and when it returns no row. The keys must match the column
  // names in kWarnCounts, so that the reply has the same members either way.
  const Json none = {{"warn_count", 0}, {"zero_count", 0}, {"negative_count", 0}};
  // The figures sit beside the page data and ignore the keyword and category: they cover all live
  // SKUs, while the total follows the filters.
  for (const auto& [key, value] : (counts && *counts ? **counts : none).items())
    data[key] = value;
  return ok(std::move(data));
}

} // namespace cv::stock
