/*
 * Serves the product catalogue: paged list, choices for pickers, categories, detail, and creating,
 * editing and deleting. The handlers read or decode the request, check it, run the SQL constants
 * below and answer with an envelope; the three that change data also write a log entry. Creation
 * stores the product, its default SKU and the opening stock in one transaction. Deletion only sets
 * a flag, so the reads here filter on deleted = 0. Prices are whole cents, and stock is summed
 * from a product's live SKUs rather than kept on the product.
 */
#include "areas/products/products.h"

#include "areas/stock/stock.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/numbering.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/decode.h"

namespace cv::products {
namespace {

// One request type serves both creating and editing. stock is the opening stock of the default SKU
// and is stored only on creation; an edit does not write it.
struct productReq {
  std::string code, name, category, unit, image;
  int64_t cost_price = 0, sale_price = 0, live_price = 0, warn_stock = 0, supplier_id = 0,
          status = 0;
  std::string remark;
  int64_t stock = 0;
};
// The status rule lets through any integer within the id bounds, because both handlers then fold
// every nonzero status to 1.
CV_REQUEST_FIELDS(productReq, code, name, category, unit, image, cost_price, sale_price, live_price,
                  warn_stock, supplier_id, status, remark, stock)
CV_REQUEST_RULES(productReq, text("name", "商品名称", 80), text("code", "商品编码", 40),
                 text("unit", "单位", 10), text("category", "商品分类", 30),
                 text("image", "商品图片", 500), lines("remark", "备注", 200),
                 range("supplier_id", 0, kMaxId, "供应商不存在"),
                 range("status", -kMaxId, kMaxId, "商品状态不正确"))

// The price a product's single SKU sells at: the live-room price, else the everyday one.
int64_t skuPrice(const productReq& p) {
  // Zero means that no live price is set. With live 4900 and sale 6900 the SKU sells at 4900; with
  // live 0 it sells at 6900.
  return p.live_price != 0 ? p.live_price : p.sale_price;
}

// The warning level is tested along with the prices, as the callers' message covers both. The
// opening stock is left out because it has a message of its own.
bool anyPriceNegative(const productReq& p) {
  return p.cost_price < 0 || p.sale_price < 0 || p.live_price < 0 || p.warn_stock < 0;
}

// The list reads the page of products first and then each row's stock and SKU count through
// the SKU index, a few probes per row. Only the warning filter needs every product's stock:
// then the live SKUs are summed once, grouped, and joined.
constexpr const char* kListFrom = R"(
FROM base_product p
LEFT JOIN base_supplier s ON s.id = p.supplier_id)";

// Grouping leaves at most one row per product, so the join cannot multiply products and upset the
// total or the paging.
constexpr const char* kStockJoin = R"(
LEFT JOIN (
  SELECT product_id, SUM(stock) AS stock
  FROM base_sku
  WHERE deleted = 0
  GROUP BY product_id
) k ON k.product_id = p.id)";

// Stock and SKU count are read by subqueries and not from the joined k, so the same columns work
// whether or not the warning filter adds that join. A product without a supplier gets an empty
// supplier name instead of null.
constexpr const char* kListColumns = R"(
SELECT p.id, p.code, p.name, p.category, p.unit, p.image, p.cost_price, p.sale_price,
       p.live_price, p.warn_stock, p.supplier_id, COALESCE(s.name, '') AS supplier_name,
       p.status, p.remark, p.created_at, p.updated_at,
       (SELECT COALESCE(SUM(stock), 0) FROM base_sku WHERE product_id = p.id AND deleted = 0)
         AS stock,
       (SELECT COUNT(1) FROM base_sku WHERE product_id = p.id AND deleted = 0) AS sku_count)";

// The two placeholders come last in the statement, so page size and offset must be bound after all
// filter values.
constexpr const char* kListOrder = R"(
ORDER BY p.id DESC
LIMIT ? OFFSET ?)";

constexpr const char* kSelectOptions = R"(
SELECT id, code, name, live_price, sale_price, cost_price, warn_stock
FROM base_product
WHERE deleted = 0
ORDER BY name)";

// Categories have no table of their own here: one is offered as long as a live product carries it.
constexpr const char* kSelectCategories = R"(
SELECT DISTINCT category
FROM base_product
WHERE deleted = 0
  AND category <> ''
ORDER BY category)";

constexpr const char* kSelectProduct = R"(
SELECT *
FROM base_product
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kSelectSkusOf = R"(
SELECT *
FROM base_sku
WHERE product_id = ?
  AND deleted = 0
ORDER BY id)";

// The last condition lets a product keep its own code when edited. Creation passes 0, having no
// row to exclude yet. Codes of deleted products do not count, so they can be used again.
constexpr const char* kCountCode = R"(
SELECT COUNT(1)
FROM base_product
WHERE code = ?
  AND deleted = 0
  AND id <> ?)";

constexpr const char* kInsertProduct = R"(
INSERT INTO base_product(code, name, category, unit, image, cost_price, sale_price, live_price,
                         warn_stock, supplier_id, status, remark, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";

constexpr const char* kInsertDefaultSku = R"(
INSERT INTO base_sku(product_id, sku_code, spec, cost_price, price, stock, created_at,
                     updated_at)
VALUES(?, ?, '默认', ?, ?, ?, ?, ?))";

// Serves as the check that the product is live, and supplies the code and name that editing and
// deleting need later.
constexpr const char* kSelectCode = R"(
SELECT code, name
FROM base_product
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kUpdateProduct = R"(
UPDATE base_product
SET code = ?, name = ?, category = ?, unit = ?, image = ?, cost_price = ?, sale_price = ?,
    live_price = ?, warn_stock = ?, supplier_id = ?, status = ?, remark = ?, updated_at = ?
WHERE id = ?)";

constexpr const char* kCountLiveSkus = R"(
SELECT COUNT(1)
FROM base_sku
WHERE product_id = ?
  AND deleted = 0)";

// Matches by product and not by SKU, so with several live SKUs it would give them all the same
// code and prices. Run it only when exactly one is live.
constexpr const char* kUpdateOnlySku = R"(
UPDATE base_sku
SET cost_price = ?, price = ?, sku_code = ?, updated_at = ?
WHERE product_id = ?
  AND deleted = 0)";

// SUM over no rows is null, so COALESCE turns a product without live SKUs into stock 0.
constexpr const char* kSumStock = R"(
SELECT COALESCE(SUM(stock), 0)
FROM base_sku
WHERE product_id = ?
  AND deleted = 0)";

constexpr const char* kDeleteProduct = R"(
UPDATE base_product
SET deleted = 1, updated_at = ?
WHERE id = ?)";

constexpr const char* kDeleteSkusOf = R"(
UPDATE base_sku
SET deleted = 1, updated_at = ?
WHERE product_id = ?)";

// The prices and stock of a product within what a request may carry.
Result<void> checkProductLimits(const productReq& req) {
  for (const int64_t price : {req.cost_price, req.sale_price, req.live_price})
    CV_TRY(checkAmount("价格", price));
  if (req.stock > kMaxStock || req.warn_stock > kMaxStock)
    return failure("库存不能超过 " + std::to_string(kMaxStock));
  return {};
}

} // namespace

void addListFilter(queryBuilder& qb, const listFilter& f) {
  qb.scope("p.deleted = 0");
  // The keyword is bound twice, once per placeholder, and the brackets keep the OR together when
  // other conditions stand beside it. ESCAPE makes the backslash the escape character in the
  // pattern.
  if (!f.keyword.empty())
    qb.add("(p.name LIKE ? ESCAPE '\\' OR p.code LIKE ? ESCAPE '\\')", likeArg(f.keyword),
           likeArg(f.keyword));
  if (!f.category.empty()) qb.add("p.category = ?", f.category);
  if (!f.status.empty())
    qb.add("p.status = ?", f.status); // the column's affinity makes "1" equal 1
  // k exists only when listJoins is given the same filter. A product without live SKUs has no row
  // in k and counts as stock 0. Stock 5 at a warning level of 5 is listed, stock 6 is not.
  if (f.warnOnly) qb.add("COALESCE(k.stock, 0) <= p.warn_stock");
}

std::string_view listJoins(const listFilter& f) {
  return f.warnOnly ? kStockJoin : "";
}

// Count and page are built from the same FROM text and the same filter values, so the total always
// describes the list being paged.
Reply listProducts(Handler& h, Request& r) {
  const Page page = pageParams(r);
  const listFilter filter{.keyword = trimmed(r.queryValue("keyword")),
                          .category = trimmed(r.queryValue("category")),
                          .status = trimmed(r.queryValue("status")),
                          .warnOnly = r.queryValue("warn") == "1"};
  queryBuilder qb;
  addListFilter(qb, filter);
  const std::string from = kListFrom + std::string(listJoins(filter)) + qb.where();
  const int64_t total = CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1)" + from, qb.params()));
  Json rows = CV_TRY(h.DB.DB().queryMaps(kListColumns + from + kListOrder,
                                         qb.paramsWith(page.pageSize, page.offset)));
  // The flag uses the same at-or-below comparison as the warning filter, so rows found by that
  // filter are also marked. With stock 0 and warning level 0 it is 1.
  for (auto& row : rows)
    row["warn"] = toInt(row["stock"]) <= toInt(row["warn_stock"]) ? 1 : 0;
  return ok(pageData(std::move(rows), total, page));
}

Reply productOptions(Handler& h, Request&) {
  return ok(CV_TRY(h.DB.DB().queryRawJson(kSelectOptions)));
}

// Flattens the one-column rows into a plain array of category names.
Reply productCategories(Handler& h, Request&) {
  Json rows = CV_TRY(h.DB.DB().queryMaps(kSelectCategories));
  Json names = Json::array();
  for (const auto& row : rows)
    names.push_back(row["category"]);
  return ok(std::move(names));
}

Reply getProduct(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  // A missing product is an empty result and not a database error, so it gets its own message
  // before the SKUs are read.
  auto product = CV_TRY(h.DB.DB().queryOne(kSelectProduct, id));
  if (!product) return fail("商品不存在或已删除");
  Json skus = CV_TRY(h.DB.DB().queryMaps(kSelectSkusOf, id));
  return ok({{"product", std::move(*product)}, {"skus", std::move(skus)}});
}

// Checks that need no database come first, so a faulty request is refused before a transaction is
// opened. From there on, returning before the commit leaves the product, SKU and stock
// uncommitted.
Reply createProduct(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<productReq>(r));
  CV_TRY(checkProductLimits(req));
  // Trimmed before the empty checks, so a name of blanks is refused and a code of blanks is
  // treated as none given.
  req.name = trimmed(req.name);
  req.code = trimmed(req.code);
  if (req.name.empty()) return fail("请填写商品名称");
  if (req.stock < 0) return fail("初始库存不能为负数");
  if (anyPriceNegative(req)) return fail("价格与预警值不能为负数");
  if (req.unit.empty()) req.unit = "件";
  if (req.status != 0) req.status = 1;

  auto tx = CV_TRY(h.DB.begin());
  // The number is drawn inside the transaction that inserts it. The duplicate check that follows
  // covers typed and generated codes alike.
  if (req.code.empty()) req.code = nextNo(tx, "P", "base_product", "code");
  if (CV_TRY(tx.queryInt(kCountCode, req.code, int64_t{0})) > 0)
    return fail("商品编码已存在，请更换");
  // Taken once, so the product, its SKU and the opening stock record share the same time.
  const std::string at = clock::now();
  const auto product = CV_TRY_PREFIX(
      "保存商品失败：", tx.exec(kInsertProduct, req.code, req.name, req.category, req.unit,
                                req.image, req.cost_price, req.sale_price, req.live_price,
                                req.warn_stock, req.supplier_id, req.status, req.remark, at, at));
  const int64_t id = product.lastInsertId;
  // Needs the product's new id, so the product has to be inserted first. The default SKU takes
  // over the product's code and already holds the opening stock; the call after it is handed that
  // quantity to record.
  const auto sku =
      CV_TRY_PREFIX("创建默认 SKU 失败：", tx.exec(kInsertDefaultSku, id, req.code, req.cost_price,
                                                   skuPrice(req), req.stock, at, at));
  CV_IGNORE(stock::recordOpeningStock(tx, id, sku.lastInsertId, req.stock, req.code,
                                      "商品建档初始库存", at, r.cv_actor));
  CV_TRY_AS("保存商品失败，请重试", tx.commit());

  // Logged after the commit, so a creation that failed leaves no entry.
  logAction(h.DB, r.cv_actor, "商品", "新增商品", std::to_string(id), req.code + " " + req.name);
  return ok({{"id", id}});
}

// Saves all the product's fields at once: apart from an empty code, the values in the request
// replace the stored ones. Stock is not changed here.
Reply updateProduct(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<productReq>(r));
  CV_TRY(checkProductLimits(req));
  req.name = trimmed(req.name);
  if (req.name.empty()) return fail("请填写商品名称");
  if (anyPriceNegative(req)) return fail("价格与预警值不能为负数");
  if (req.stock < 0) return fail("初始库存不能为负数");
  const int64_t id = int64Param(r, "id");
  auto current = CV_TRY(h.DB.DB().queryOne(kSelectCode, id));
  if (!current) return fail("商品不存在或已删除");
  // An empty code means keep the present one, which then passes the duplicate check because the
  // product's own id is excluded.
  if (req.code.empty()) req.code = toStr((*current)["code"]);
  if (CV_TRY(h.DB.DB().queryInt(kCountCode, req.code, id)) > 0)
    return fail("商品编码已存在，请更换");
  if (req.status != 0) req.status = 1;

  const std::string at = clock::now();
  CV_TRY_PREFIX("保存商品失败：",
                h.DB.DB().exec(kUpdateProduct, req.code, req.name, req.category, req.unit,
                               req.image, req.cost_price, req.sale_price, req.live_price,
                               req.warn_stock, req.supplier_id, req.status, req.remark, at, id));
  // A product with a single SKU is edited as one thing: its SKU follows code and prices.
  const auto skuCount = h.DB.DB().queryInt(kCountLiveSkus, id);
  // With two or more live SKUs each keeps its own code and prices, and only the product row
  // changes.
  if (skuCount && *skuCount == 1)
    CV_IGNORE(h.DB.DB().exec(kUpdateOnlySku, req.cost_price, skuPrice(req), req.code, at, id));

  logAction(h.DB, r.cv_actor, "商品", "修改商品", std::to_string(id), req.code + " " + req.name);
  return ok(message("商品已保存"));
}

// Refuses while the live SKUs together hold stock, then flags the product and its SKUs as deleted.
// The rows themselves stay in the tables.
Reply deleteProduct(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto current = CV_TRY(h.DB.DB().queryOne(kSelectCode, id));
  if (!current) return fail("商品不存在或已删除");
  if (CV_TRY(h.DB.DB().queryInt(kSumStock, id)) > 0)
    return fail("该商品仍有库存，请先通过出库单处理后再删除");
  const std::string at = clock::now();
  CV_IGNORE(h.DB.DB().exec(kDeleteProduct, at, id));
  CV_IGNORE(h.DB.DB().exec(kDeleteSkusOf, at, id));
  // Uses the code and name read at the start, since kSelectCode no longer finds the product once
  // it is flagged.
  logAction(h.DB, r.cv_actor, "商品", "删除商品", std::to_string(id),
            toStr((*current)["code"]) + " " + toStr((*current)["name"]));
  return ok(message("商品已删除"));
}

} // namespace cv::products
