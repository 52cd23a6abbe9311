#include "areas/customers/customers.h"

#include "areas/orders/orders.h"
#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "http/decode.h"
#include "storage/derived_tables.h"

namespace cv::customers {
namespace {

struct customerReq {
  std::string nickname, phone, address, platform_account, tag, remark;
};
CV_REQUEST_FIELDS(customerReq, nickname, phone, address, platform_account, tag, remark)
CV_REQUEST_RULES(customerReq, text("nickname", "客户昵称", 60), text("phone", "联系电话", 20),
                 lines("address", "收货地址", 200), text("platform_account", "平台账号", 60),
                 text("tag", "客户标签", 30), lines("remark", "备注", 200))

// The page of customers is cut first and only its rows are joined with their orders (through
// idx_order_customer), so a page costs a few index lookups per customer whatever the number of
// orders. The list counts net of refunds; its last order time includes closed orders.
constexpr const char* kPageFigures = R"(
SELECT p.*,
       COALESCE(f.order_count, 0) AS order_count,
       COALESCE(f.total_amount, 0) AS total_amount,
       f.last_order_time
FROM page p
LEFT JOIN (SELECT o.customer_id,
                  SUM()" CV_COUNTED_ORDER R"() AS order_count,
                  SUM(CASE WHEN )" CV_COUNTED_ORDER R"( THEN o.total_amount - o.refund_amount END)
                    AS total_amount,
                  MAX(o.created_at) AS last_order_time
           FROM live_order o
           WHERE o.customer_id IN (SELECT id FROM page)
             AND o.deleted = 0
           GROUP BY o.customer_id) f ON f.customer_id = p.id
ORDER BY p.id DESC)";

constexpr const char* kSelectCustomer = R"(
SELECT *
FROM base_customer
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kCustomerOrders = R"(
SELECT o.*,
       )" CV_ORDER_ITEMS_SUMMARY R"( AS items_summary
FROM live_order o
WHERE o.customer_id = ?
  AND o.deleted = 0
  AND NOT )" CV_REPLACEMENT_ROW("o") R"(
ORDER BY o.id DESC
LIMIT 300)";

// The detail counts gross sales with the refunds beside them, over counted orders only.
constexpr const char* kCustomerStats = R"(
SELECT COUNT(1) AS order_count,
       COALESCE(SUM(total_amount), 0) AS total_amount,
       COALESCE(SUM(refund_amount), 0) AS refund_amount,
       COALESCE(MAX(created_at), '') AS last_order_time
FROM live_order o
WHERE customer_id = ?
  AND )" CV_COUNTED_ORDER;

constexpr const char* kInsertCustomer = R"(
INSERT INTO base_customer(nickname, phone, address, platform_account, tag, remark, created_at,
                          updated_at)
VALUES(?, ?, ?, ?, ?, ?, ?, ?))";

constexpr const char* kUpdateCustomer = R"(
UPDATE base_customer
SET nickname = ?,
    phone = ?,
    address = ?,
    platform_account = ?,
    tag = ?,
    remark = ?,
    updated_at = ?
WHERE id = ?
  AND deleted = 0)";

constexpr const char* kCountOrders = R"(
SELECT COUNT(1)
FROM live_order
WHERE customer_id = ?
  AND deleted = 0)";

constexpr const char* kDeleteCustomer = R"(
UPDATE base_customer
SET deleted = 1,
    updated_at = ?
WHERE id = ?)";

// The counted orders are summed per customer before the customers are joined, so the whole
// report is one pass over the orders (the covering index idx_order_customer, or
// idx_order_time_sums for a date range), never a pass per customer. The sums are materialized
// once and read twice, by the page and by the count of customers: a window over the joined
// rows, the other way to count in the same statement, costs more than the second read.
constexpr const char* kReconcileSumsHead = R"(
WITH a AS MATERIALIZED (
  SELECT customer_id,
         COUNT(1) AS order_count,
         SUM(total_amount) AS sales_amount,
         SUM(refund_amount) AS refund_amount,
         SUM(total_amount - refund_amount) AS actual_amount,
         MAX(created_at) AS last_order_time
  FROM live_order o)";

constexpr const char* kReconcileSumsTail = R"(
  GROUP BY customer_id))";

constexpr const char* kLiveCustomerSums = R"(
FROM a
JOIN base_customer c ON c.id = a.customer_id
WHERE c.deleted = 0)";

// All time, the same figures come from the kept sums per customer (customer_sums), walked in
// ranking order along customer_sums_rank; customer_id equals c.id, so the order is the same.
constexpr const char* kKeptReconcileFrom = R"(
FROM customer_sums a
JOIN base_customer c ON c.id = a.customer_id)";

constexpr const char* kKeptReconcileOrder = R"(
ORDER BY a.sales_amount DESC, a.customer_id
LIMIT ? OFFSET ?)";

constexpr const char* kReconcileColumns = R"(
SELECT c.id, c.nickname, c.phone, c.address, c.tag,
       a.order_count, a.sales_amount, a.refund_amount, a.actual_amount, a.last_order_time)";

constexpr const char* kReconcileOrder = R"(
ORDER BY a.sales_amount DESC, c.id
LIMIT ? OFFSET ?)";

constexpr const char* kCustomerByPhone = R"(
SELECT id
FROM base_customer
WHERE deleted = 0
  AND phone = ?
ORDER BY id
LIMIT 1)";

constexpr const char* kCustomerByNickname = R"(
SELECT id
FROM base_customer
WHERE deleted = 0
  AND phone = ''
  AND nickname = ?
ORDER BY id
LIMIT 1)";

// The returning buyer's figures, counted as the customer list counts them: closed orders are
// left out of the sums but not out of the last order time, replacements out of both. One range
// of idx_order_customer.
constexpr const char* kLookupFigures = R"(
SELECT c.id, c.nickname, c.phone, c.address, c.tag,
       COALESCE(SUM(o.status <> '已关闭'), 0) AS order_count,
       COALESCE(SUM(CASE WHEN o.status <> '已关闭' THEN o.total_amount - o.refund_amount END), 0)
         AS total_amount,
       COALESCE(SUM(o.status <> '已关闭' AND o.refund_amount > 0), 0) AS refund_count,
       COALESCE(SUM(CASE WHEN o.status <> '已关闭' THEN o.refund_amount END), 0) AS refund_amount,
       MAX(o.created_at) AS last_order_at
FROM base_customer c
LEFT JOIN live_order o ON o.customer_id = c.id
                      AND o.deleted = 0
                      AND NOT )" CV_REPLACEMENT_ROW("o") R"(
WHERE c.id = ?
GROUP BY c.id)";

// "黑名单" when the seller tagged the buyer so; "退款较多" when at least two of the buyer's
// counted orders had a refund and they are at least 30 % of them (one refund is bad luck, six
// in 144 orders a good customer); otherwise no risk.
std::string buyerRisk(const Json& row) {
  if (toStr(row["tag"]).find("黑名单") != std::string::npos) return "黑名单";
  const int64_t refunds = toInt(row["refund_count"]);
  const int64_t orders = toInt(row["order_count"]);
  return refunds >= 2 && refunds * 10 >= orders * 3 ? "退款较多" : "";
}

// `column` is the id of a live customer whose nickname or phone contains `keyword` (when given).
void addCustomerMatch(queryBuilder& qb, const char* column, const std::string& keyword) {
  if (!keyword.empty())
    qb.add(std::string(column) + " IN (SELECT id FROM base_customer WHERE deleted = 0 AND "
                                 "(nickname LIKE ? ESCAPE '\\' OR phone LIKE ? ESCAPE '\\'))",
           likeArg(keyword), likeArg(keyword));
}

} // namespace

Result<std::optional<customerMatch>> findCustomer(Conn& q, std::string_view nickname,
                                                  std::string_view phone) {
  const std::string tel = trimmed(phone);
  const std::string nick = trimmed(nickname);
  if (!tel.empty()) {
    auto found = CV_TRY(q.queryOne(kCustomerByPhone, tel));
    if (found) return customerMatch{toInt((*found)["id"]), MatchedBy::Phone};
  }
  if (!nick.empty()) {
    auto found = CV_TRY(q.queryOne(kCustomerByNickname, nick));
    if (found) return customerMatch{toInt((*found)["id"]), MatchedBy::Nickname};
  }
  return std::nullopt;
}

Result<void> addListFilter(Conn& q, queryBuilder& qb, const listFilter& f) {
  qb.scope("c.deleted = 0");
  if (!f.keyword.empty())
    CV_TRY(qb.addContains(
        q, {"c.nickname", "c.phone", "c.address"}, f.keyword,
        {.table = "customer_search", .rowidCol = "c.id", .pairs = "customer_pairs"}));
  if (!f.tag.empty()) qb.add("c.tag = ?", f.tag);
  return {};
}

Reply listCustomers(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  {
    Conn c = h.DB.DB();
    CV_TRY(addListFilter(
        c, qb, {.keyword = trimmed(r.queryValue("keyword")), .tag = trimmed(r.queryValue("tag"))}));
  }
  // A keyword that most customers hold, and no other filter: counted and paged in the search
  // table, which holds exactly the customers with deleted = 0.
  const auto& common = qb.commonSearch();
  const bool pagedInSearch = common && qb.onlySearch();
  const std::string from =
      "\nFROM base_customer c" + (pagedInSearch ? common->pageWhere() : qb.where());
  // Without a filter the total is the kept one, not a count of every customer.
  const int64_t total =
      CV_TRY(!qb.filtered()  ? keptListTotal(h.DB, "customers")
             : pagedInSearch ? h.DB.DB().queryInt(common->countSql(), common->key)
                             : h.DB.DB().queryInt("SELECT COUNT(1)" + from, qb.params()));
  const std::string sql = "WITH page AS (SELECT c.*" + from + "\nORDER BY c.id DESC" +
                          (pagedInSearch ? "" : "\nLIMIT ? OFFSET ?") + ")" + kPageFigures;
  Json rows =
      CV_TRY(h.DB.DB().queryMaps(sql, pagedInSearch ? common->pageParams(page.pageSize, page.offset)
                                                    : qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(rows), total, page));
}

Reply getCustomer(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto customer = CV_TRY(h.DB.DB().queryOne(kSelectCustomer, id));
  if (!customer) return fail("客户不存在");
  Json orders = CV_TRY(h.DB.DB().queryMaps(kCustomerOrders, id));
  auto stats = CV_TRY(h.DB.DB().queryOne(kCustomerStats, id));
  return ok({{"customer", std::move(*customer)},
             {"orders", std::move(orders)},
             {"stats", stats ? std::move(*stats) : Json::object()}});
}

Reply createCustomer(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<customerReq>(r));
  const std::string nickname = trimmed(req.nickname);
  if (nickname.empty()) return fail("请填写客户昵称");
  const std::string at = clock::now();
  auto done = h.DB.DB().exec(kInsertCustomer, nickname, req.phone, req.address,
                             req.platform_account, req.tag, req.remark, at, at);
  if (!done) return fail("保存客户失败");
  const int64_t id = done->lastInsertId;
  logAction(h.DB, r.cv_actor, "客户", "新增客户", std::to_string(id), nickname);
  return ok({{"id", id}});
}

Reply updateCustomer(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<customerReq>(r));
  const std::string nickname = trimmed(req.nickname);
  if (nickname.empty()) return fail("请填写客户昵称");
  const int64_t id = int64Param(r, "id");
  auto done = h.DB.DB().exec(kUpdateCustomer, nickname, req.phone, req.address,
                             req.platform_account, req.tag, req.remark, clock::now(), id);
  if (!done) return fail("保存客户失败");
  logAction(h.DB, r.cv_actor, "客户", "修改客户", std::to_string(id), nickname);
  return ok(message("客户已保存"));
}

Reply deleteCustomer(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  // Count and mark in one transaction, so that an order bound to the customer in between
  // cannot be left pointing at a deleted customer.
  auto tx = CV_TRY(h.DB.begin());
  if (CV_TRY(tx.queryInt(kCountOrders, id)) > 0) return fail("该客户存在历史订单，无法删除");
  CV_TRY(tx.exec(kDeleteCustomer, clock::now(), id));
  CV_TRY(tx.commit());
  logAction(h.DB, r.cv_actor, "客户", "删除客户", std::to_string(id), "");
  return ok(message("客户已删除"));
}

void addReconcileFilter(queryBuilder& qb, const reconcileFilter& f) {
  qb.scope(CV_COUNTED_ORDER);
  // Matching customers are picked before the orders are summed, so that a search reads only
  // their orders.
  addCustomerMatch(qb, "o.customer_id", f.keyword);
  qb.dateRange("o.created_at", f.start, f.end);
}

Result<Json> reconcilePage(Conn& q, std::string_view keyword, std::string_view start,
                           std::string_view end, const Page& page, Source source) {
  const std::string word = trimmed(keyword);
  queryBuilder qb;
  if (source == Source::kept && trimmed(start).empty() && trimmed(end).empty()) {
    // live is the customer's deleted = 0, so the count needs no customer row.
    qb.scope("a.live = 1");
    addCustomerMatch(qb, "a.customer_id", word);
    Json rows = CV_TRY(
        q.queryMaps(kReconcileColumns + (kKeptReconcileFrom + qb.where()) + kKeptReconcileOrder,
                    qb.paramsWith(page.pageSize, page.offset)));
    const int64_t total =
        CV_TRY(q.queryInt("SELECT COUNT(1) FROM customer_sums a" + qb.where(), qb.params()));
    return pageData(std::move(rows), total, page);
  }
  addReconcileFilter(qb, {.keyword = word, .start = std::string(start), .end = std::string(end)});
  const std::string sums = kReconcileSumsHead + qb.where() + kReconcileSumsTail;
  Json rows = CV_TRY(q.queryMaps(sums + kReconcileColumns + ",\n       (SELECT COUNT(1)" +
                                     kLiveCustomerSums + ") AS total_customers" +
                                     kLiveCustomerSums + kReconcileOrder,
                                 qb.paramsWith(page.pageSize, page.offset)));
  int64_t total = rows.empty() ? 0 : toInt(rows[0]["total_customers"]);
  for (auto& row : rows)
    row.erase("total_customers");
  // A page past the end has no row to carry the count.
  if (rows.empty() && page.offset > 0)
    total = CV_TRY(q.queryInt(sums + "\nSELECT COUNT(1)" + kLiveCustomerSums, qb.params()));
  return pageData(std::move(rows), total, page);
}

Reply customerReconcile(Handler& h, Request& r) {
  auto q = h.DB.DB();
  return ok(CV_TRY(reconcilePage(q, r.queryValue("keyword"), r.queryValue("start"),
                                 r.queryValue("end"), pageParams(r), Source::kept)));
}

Reply lookupCustomer(Handler& h, Request& r) {
  // One connection for both reads, so the figures belong to the customer just matched.
  auto conn = h.DB.DB();
  const auto match = CV_TRY(findCustomer(conn, r.queryValue("nickname"), r.queryValue("phone")));
  if (!match) return ok({{"found", false}});
  auto row = CV_TRY(conn.queryOne(kLookupFigures, match->id));
  if (!row) return ok({{"found", false}});
  Json answer = {{"found", true}};
  answer.update(*row);
  answer["risk"] = buyerRisk(*row);
  return ok(std::move(answer));
}

} // namespace cv::customers
