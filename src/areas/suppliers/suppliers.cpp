/*
 * Serves the supplier list, the options for pickers, and adding, editing and deleting suppliers.
 * Create and update read their body through the same checks, and the list shares its filter with
 * the workbook export, so both show the same suppliers. Deleting marks the row and is refused
 * while a live product points to it. Adding, editing and deleting each leave an entry in the
 * operation log.
 */
#include "areas/suppliers/suppliers.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/decode.h"

namespace cv::suppliers {
namespace {

struct supplierReq {
  std::string name, contact, phone, goods, settle_type, settle_remark;
};
CV_REQUEST_FIELDS(supplierReq, name, contact, phone, goods, settle_type, settle_remark)
CV_REQUEST_RULES(supplierReq, text("name", "供应商名称", 60), text("contact", "联系人", 30),
                 text("phone", "联系电话", 20), text("goods", "主营商品", 120),
                 lines("settle_remark", "结算说明", 200))

// Products per supplier, grouped once for the page instead of counted row by row.
constexpr const char* kListColumns = R"(
SELECT s.*, COALESCE(k.product_count, 0) AS product_count
FROM base_supplier s
LEFT JOIN (
  SELECT supplier_id, COUNT(1) AS product_count
  FROM base_product
  WHERE deleted = 0
  GROUP BY supplier_id
) k ON k.supplier_id = s.id)";

// The id settles the order fully, so rows do not change places between pages. The two marks come
// last and are bound after the filter's values.
constexpr const char* kListOrder = R"(
ORDER BY s.id DESC
LIMIT ? OFFSET ?)";

constexpr const char* kSelectOptions = R"(
SELECT id, name, contact, phone
FROM base_supplier
WHERE deleted = 0
ORDER BY name)";

constexpr const char* kInsertSupplier = R"(
INSERT INTO base_supplier(name, contact, phone, goods, settle_type, settle_remark, created_at,
                          updated_at)
VALUES(?, ?, ?, ?, ?, ?, ?, ?))";

// A deleted supplier matches no row, so an edit cannot change it.
constexpr const char* kUpdateSupplier = R"(
UPDATE base_supplier
SET name = ?, contact = ?, phone = ?, goods = ?, settle_type = ?, settle_remark = ?,
    updated_at = ?
WHERE id = ?
  AND deleted = 0)";

// Deleted products do not count, so a supplier whose products are all deleted can be removed.
constexpr const char* kCountProducts = R"(
SELECT COUNT(1)
FROM base_product
WHERE supplier_id = ?
  AND deleted = 0)";

// The row stays in the table; the list and the options leave it out by its mark.
constexpr const char* kDeleteSupplier = R"(
UPDATE base_supplier
SET deleted = 1, updated_at = ?
WHERE id = ?)";

// The body with its name trimmed and settlement terms defaulted, or the refusal.
Result<supplierReq> readSupplier(const Request& r) {
  auto req = CV_TRY(decodeBody<supplierReq>(r));
  // Trimmed before the test for empty, so a name of blanks is refused. Settlement terms left empty
  // are stored as 现结.
  req.name = trimmed(req.name);
  if (req.name.empty()) return failure("请填写供应商名称");
  if (req.settle_type.empty()) req.settle_type = "现结";
  return req;
}

} // namespace

// The statement using this must name the table s. The one pattern is bound four times, once for
// each mark, and the brackets keep the ORs together beside the condition on deleted rows.
void addListFilter(queryBuilder& qb, const listFilter& f) {
  qb.scope("s.deleted = 0");
  if (!f.keyword.empty()) {
    const std::string like = likeArg(f.keyword);
    qb.add("(s.name LIKE ? ESCAPE '\\' OR s.contact LIKE ? ESCAPE '\\' OR s.phone LIKE ? ESCAPE "
           "'\\' OR s.goods LIKE ? ESCAPE '\\')",
           like, like, like, like);
  }
}

Reply listSuppliers(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  addListFilter(qb, {.keyword = trimmed(r.queryValue("keyword"))});
  // Counted without the join on products: that join gives at most one row per supplier, so the
  // total still fits the list.
  const int64_t total =
      CV_TRY(h.DB.DB().queryInt("SELECT COUNT(1) FROM base_supplier s" + qb.where(), qb.params()));
  // paramsWith puts the page size and offset behind the filter's values, matching the order of the
  // marks in the joined text.
  Json rows = CV_TRY(h.DB.DB().queryMaps(kListColumns + qb.where() + kListOrder,
                                         qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(rows), total, page));
}

Reply supplierOptions(Handler& h, Request&) {
  return ok(CV_TRY(h.DB.DB().queryRawJson(kSelectOptions)));
}

Reply createSupplier(Handler& h, Request& r) {
  const auto req = CV_TRY(readSupplier(r));
  // Read once, so a new supplier has equal created and updated times.
  const std::string at = clock::now();
  const auto inserted = CV_TRY_PREFIX(
      "保存供应商失败：", h.DB.DB().exec(kInsertSupplier, req.name, req.contact, req.phone,
                                         req.goods, req.settle_type, req.settle_remark, at, at));
  const int64_t id = inserted.lastInsertId;
  logAction(h.DB, r.cv_actor, "供应商", "新增供应商", std::to_string(id), req.name);
  return ok({{"id", id}});
}

Reply updateSupplier(Handler& h, Request& r) {
  const auto req = CV_TRY(readSupplier(r));
  const int64_t id = int64Param(r, "id");
  CV_TRY_PREFIX("保存供应商失败：",
                h.DB.DB().exec(kUpdateSupplier, req.name, req.contact, req.phone, req.goods,
                               req.settle_type, req.settle_remark, clock::now(), id));
  logAction(h.DB, r.cv_actor, "供应商", "修改供应商", std::to_string(id), req.name);
  return ok(message("供应商已保存"));
}

Reply deleteSupplier(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  // Must run before the update, since the delete statement itself does not look at products.
  if (CV_TRY(h.DB.DB().queryInt(kCountProducts, id)) > 0)
    return fail("该供应商已被商品引用，无法删除");
  CV_IGNORE(h.DB.DB().exec(kDeleteSupplier, clock::now(), id));
  logAction(h.DB, r.cv_actor, "供应商", "删除供应商", std::to_string(id), "");
  return ok(message("供应商已删除"));
}

} // namespace cv::suppliers
