// The SKU endpoints: list, picker options, and adding, editing and deleting a SKU.
#include "areas/skus/skus.h"

#include "areas/stock/stock.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/numbering.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/decode.h"

namespace cv::skus {
namespace {

// Numbers missing from the request stay 0. Creating and editing share this shape, but only
// creating stores the stock.
struct skuReq {
  std::string sku_code, spec;
  int64_t cost_price = 0, price = 0, stock = 0;
};
CV_REQUEST_FIELDS(skuReq, sku_code, spec, cost_price, price, stock)
CV_REQUEST_RULES(skuReq, text("sku_code", "SKU 编码", 50), text("spec", "规格", 60))

constexpr const char* kListFrom = R"(
FROM base_sku s
JOIN base_product p ON p.id = s.product_id)";

// `warn` uses the same comparison as the warnOnly filter in addListFilter. Change both together,
// or the filtered list and the flags will disagree.
constexpr const char* kListColumns = R"(
SELECT s.id, s.product_id, s.sku_code, s.spec, s.cost_price, s.price, s.stock, s.created_at,
       s.updated_at, p.name AS product_name, p.code AS product_code, p.category, p.warn_stock,
       p.unit, p.image, CASE WHEN s.stock <= p.warn_stock THEN 1 ELSE 0 END AS warn)";

constexpr const char* kListOrder = R"(
ORDER BY s.id DESC
LIMIT ? OFFSET ?)";

// The product's status rides along so that a picker can say when a SKU's product is disabled.
constexpr const char* kSelectOptions = R"(
SELECT s.id, s.product_id, s.sku_code, s.spec, s.cost_price, s.price, s.stock,
       p.name AS product_name, p.code AS product_code, p.warn_stock, p.unit,
       p.status AS product_status
FROM base_sku s
JOIN base_product p ON p.id = s.product_id)";

// The id settles the order among SKUs whose products share a name.
constexpr const char* kOptionsOrder = R"(
ORDER BY p.name, s.id)";

constexpr const char* kSelectProductCode = R"(
SELECT code
FROM base_product
WHERE id = ?
  AND deleted = 0)";

// The last parameter leaves one SKU out of the count: an edit passes its own id, so keeping its
// code is no clash, and createSku passes 0. Deleted SKUs are not counted, so their codes can be
// used again.
constexpr const char* kCountCode = R"(
SELECT COUNT(1)
FROM base_sku
WHERE sku_code = ?
  AND deleted = 0
  AND id <> ?)";

constexpr const char* kInsertSku = R"(
INSERT INTO base_sku(product_id, sku_code, spec, cost_price, price, stock, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, ?, ?, ?))";

// One read serves two endpoints: updateSku falls back on the code, and deleteSku needs the stock
// and the product.
constexpr const char* kSelectSku = R"(
SELECT product_id, sku_code, spec, stock
FROM base_sku
WHERE id = ?
  AND deleted = 0)";

// Stock is left out on purpose of this statement's column list: an edit changes the code, spec and
// prices, and the stock in the request is checked but not written.
constexpr const char* kUpdateSku = R"(
UPDATE base_sku
SET sku_code = ?, spec = ?, cost_price = ?, price = ?, updated_at = ?
WHERE id = ?)";

// The count includes the SKU being deleted, so 1 means it is the product's last.
constexpr const char* kCountSiblings = R"(
SELECT COUNT(1)
FROM base_sku
WHERE product_id = ?
  AND deleted = 0)";

// The row stays and is only flagged, so queries joining by id alone, such as the pick list's,
// still find it. Queries for live SKUs must test `deleted` themselves.
constexpr const char* kDeleteSku = R"(
UPDATE base_sku
SET deleted = 1, updated_at = ?
WHERE id = ?)";

// The prices and stock of a SKU within what a request may carry.
Result<void> checkSkuLimits(const skuReq& req) {
  CV_TRY(checkAmount("价格", req.cost_price));
  CV_TRY(checkAmount("价格", req.price));
  if (req.stock > kMaxStock) return failure("库存不能超过 " + std::to_string(kMaxStock));
  return {};
}

} // namespace

// The SKU goes in first because the opening row needs its id. Neither the code's uniqueness nor
// the limits are checked here, so callers must do that beforehand.
Result<int64_t> insertSku(Conn& q, int64_t productId, std::string_view code, std::string_view spec,
                          int64_t costPrice, int64_t price, int64_t stock, std::string_view at,
                          std::string_view sourceNo, std::string_view remark,
                          std::string_view actor) {
  const auto inserted = CV_TRY_PREFIX("保存 SKU 失败：", q.exec(kInsertSku, productId, code, spec,
                                                                costPrice, price, stock, at, at));
  // The SKU stands without its opening row should that insert fail, as a hand-made one does.
  CV_IGNORE(stock::recordOpeningStock(q, productId, inserted.lastInsertId, stock, sourceNo, remark,
                                      at, actor));
  return inserted.lastInsertId;
}

// The scope is set even with an empty filter, so deleted SKUs and SKUs of deleted products stay
// out of both the list and the workbook.
void addListFilter(queryBuilder& qb, const listFilter& f) {
  qb.scope("s.deleted = 0 AND p.deleted = 0");
  if (!f.keyword.empty()) {
    const std::string like = likeArg(f.keyword);
    // One keyword is tried against four columns, hence four copies of the argument. Without the
    // outer parentheses the ORs would mix with the conditions joined to them.
    qb.add("(s.sku_code LIKE ? ESCAPE '\\' OR s.spec LIKE ? ESCAPE '\\' OR p.name LIKE ? ESCAPE "
           "'\\' OR p.code LIKE ? ESCAPE '\\')",
           like, like, like, like);
  }
  if (f.product_id > 0) qb.add("s.product_id = ?", f.product_id);
  if (f.warnOnly) qb.add("s.stock <= p.warn_stock");
}

Reply listSkus(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  // Only the exact text "1" turns the warning filter on; any other value lists SKUs at every stock
  // level.
  addListFilter(qb, {.keyword = trimmed(r.queryValue("keyword")),
                     .product_id = int64Param(r, "product_id"),
                     .warnOnly = r.queryValue("warn") == "1"});
  const std::string from = std::string(kListFrom) + qb.where();
  // The count and the page use the same FROM and WHERE text, so the total matches the rows being
  // paged.
  const int64_t total = CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1)" + from, qb.params()));
  Json rows = CV_TRY(h.DB.DB().queryMaps(kListColumns + from + kListOrder,
                                         qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(rows), total, page));
}

// There is no paging: every matching option is returned, for one product when product_id is above
// 0 and otherwise for all live ones.
Reply skuOptions(Handler& h, Request& r) {
  queryBuilder qb;
  qb.add("s.deleted = 0 AND p.deleted = 0");
  if (const int64_t productId = int64Param(r, "product_id"); productId > 0)
    qb.add("s.product_id = ?", productId);
  // Sent as written from the rows: a catalogue's tens of thousands of options as row objects
  // cost several times the query.
  return ok(
      CV_TRY(h.DB.DB().queryRawJson(kSelectOptions + qb.where() + kOptionsOrder, qb.params())));
}

Reply createSku(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<skuReq>(r));
  CV_TRY(checkSkuLimits(req));
  // Here "id" is the product's id, whereas updateSku and deleteSku read the SKU's id from the same
  // parameter.
  const int64_t productId = int64Param(r, "id");
  if (productId < 1) return fail("请选择商品");
  if (req.stock < 0 || req.cost_price < 0 || req.price < 0) return fail("库存与价格不能为负数");
  if (trim(req.spec).empty()) return fail("请填写规格名称（如颜色/尺寸）");
  // This read both confirms that the product is live and supplies the prefix for a generated code.
  auto product = CV_TRY(h.DB.DB().queryOne(kSelectProductCode, productId));
  if (!product) return fail("商品不存在或已删除");
  std::string code = trimmed(req.sku_code);
  // A blank code is generated from the product's: for product code "P01" the prefix is "P01-".
  if (code.empty()) {
    auto conn = h.DB.DB();
    code = nextNo(conn, toStr((*product)["code"]) + "-", "base_sku", "sku_code");
  }
  // Generated codes pass through the same check as typed ones. The 0 stands for no SKU to leave
  // out, as this one has no id yet.
  if (CV_TRY(h.DB.DB().queryInt(kCountCode, code, int64_t{0})) > 0)
    return fail("SKU 编码已存在，请更换");

  int64_t id = 0;
  {
    // The SKU and its opening stock row are written on this one connection, which goes out of
    // scope before the log entry is made. The SKU code doubles as the source number of that
    // opening row.
    auto conn = h.DB.DB();
    id = CV_TRY(insertSku(conn, productId, code, req.spec, req.cost_price, req.price, req.stock,
                          clock::now(), code, "新建规格初始库存", r.cv_actor));
  }
  logAction(h.DB, r.cv_actor, "商品", "新增SKU", std::to_string(id), code + " " + req.spec);
  return ok({{"id", id}});
}

Reply updateSku(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<skuReq>(r));
  CV_TRY(checkSkuLimits(req));
  if (req.cost_price < 0 || req.price < 0) return fail("价格不能为负数");
  if (req.stock < 0) return fail("库存与价格不能为负数");
  if (trim(req.spec).empty()) return fail("请填写规格名称");
  const int64_t id = int64Param(r, "id");
  auto current = CV_TRY(h.DB.DB().queryOne(kSelectSku, id));
  if (!current) return fail("SKU 不存在或已删除");
  std::string code = trimmed(req.sku_code);
  // A blank code means keep the present one, unlike in createSku, where it asks for a new number.
  if (code.empty()) code = toStr((*current)["sku_code"]);
  // Passing the SKU's own id lets an edit that leaves the code unchanged through.
  if (CV_TRY(h.DB.DB().queryInt(kCountCode, code, id)) > 0) return fail("SKU 编码已存在，请更换");
  CV_TRY_PREFIX("保存 SKU 失败：", h.DB.DB().exec(kUpdateSku, code, req.spec, req.cost_price,
                                                  req.price, clock::now(), id));
  logAction(h.DB, r.cv_actor, "商品", "修改SKU", std::to_string(id), code + " " + req.spec);
  return ok(message("SKU 已保存"));
}

Reply deleteSku(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto current = CV_TRY(h.DB.DB().queryOne(kSelectSku, id));
  if (!current) return fail("SKU 不存在或已删除");
  const Json& sku = *current;
  // Any stock other than 0 blocks the deletion, a negative one included.
  if (toInt(sku["stock"]) != 0) return fail("该 SKU 仍有库存，请先通过出库单处理后再删除");
  // A product must keep at least one live SKU. With two left, the count is 2 and one may go; the
  // next attempt counts 1 and is refused.
  if (CV_TRY(h.DB.DB().queryInt(kCountSiblings, toInt(sku["product_id"]))) <= 1)
    return fail("商品至少保留一个 SKU，请直接维护默认规格");
  CV_IGNORE(h.DB.DB().exec(kDeleteSku, clock::now(), id));
  logAction(h.DB, r.cv_actor, "商品", "删除SKU", std::to_string(id), toStr(sku["sku_code"]));
  return ok(message("SKU 已删除"));
}

} // namespace cv::skus
