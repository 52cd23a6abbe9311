// The commission terms: the global default kept in sys_config and the per-anchor schemes of
// commission_rule, with the endpoints that edit them and the lookup that prices a line.
#include "areas/commission/commission.h"

#include "base/clock.h"
#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "common/settings.h"
#include "http/decode.h"

#include <charconv>

namespace cv::commission {
namespace {

constexpr const char* kModule = "业绩核算";

struct commissionConfig {
  std::string rule_type;
  double value = 0;
};
CV_REQUEST_FIELDS(commissionConfig, rule_type, value)
// Negative values are the endpoints' to refuse, in their place among the checks.
constexpr decode::Rule kValueRange =
    decode::range("value", -1e18, 100'000'000, "佣金数值不能超过 100000000");
CV_REQUEST_RULES(commissionConfig, kValueRange)

struct ruleReq {
  std::string anchor_name;
  int64_t product_id = 0;
  std::string rule_type;
  double value = 0;
  std::string start_date, end_date, remark;
};
CV_REQUEST_FIELDS(ruleReq, anchor_name, product_id, rule_type, value, start_date, end_date, remark)
CV_REQUEST_RULES(ruleReq, text("anchor_name", "主播姓名", 30), lines("remark", "备注", 200),
                 date("start_date"), date("end_date"), range("product_id", 0, kMaxId, "商品不存在"),
                 kValueRange)

bool validKind(std::string_view kind) {
  return kind == "percent" || kind == "fixed";
}

// The window is checked only when both ends are given; the dates compare as text.
bool windowReversed(const ruleReq& req) {
  return !req.start_date.empty() && !req.end_date.empty() && req.start_date > req.end_date;
}

// The global default as stored: a missing or empty kind reads as "percent", a missing, empty
// or unreadable number as 0.
commissionRule defaultTerm(Handler& h) {
  return {0, getConfig(h.DB, "commission_type", "percent"),
          parseFloat(getConfig(h.DB, "commission_value", "0"))};
}

// The two keys of the global default are written in one transaction, so not via setConfig.
constexpr const char* kUpsertConfig = R"(
INSERT INTO sys_config(key, value)
VALUES(?, ?)
ON CONFLICT(key) DO UPDATE SET value = excluded.value)";

constexpr const char* kCountRules = R"(
SELECT COUNT(1)
FROM commission_rule r
LEFT JOIN base_product p ON p.id = r.product_id)";

constexpr const char* kSelectRules = R"(
SELECT r.*,
       CASE WHEN r.product_id = 0 THEN '全部商品' ELSE COALESCE(p.name, '') END AS product_name
FROM commission_rule r
LEFT JOIN base_product p ON p.id = r.product_id)";

constexpr const char* kInsertRule = R"(
INSERT INTO commission_rule(anchor_name, product_id, rule_type, value, start_date, end_date,
                            remark, created_at, updated_at)
VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?))";

constexpr const char* kUpdateRule = R"(
UPDATE commission_rule
SET anchor_name = ?, product_id = ?, rule_type = ?, value = ?, start_date = ?, end_date = ?,
    remark = ?, updated_at = ?
WHERE id = ?)";

constexpr const char* kDeleteRule = R"(
UPDATE commission_rule
SET deleted = 1, updated_at = ?
WHERE id = ?)";

constexpr const char* kSelectRulesInForce = R"(
SELECT product_id, rule_type, value
FROM commission_rule
WHERE deleted = 0
  AND anchor_name = ?
  AND (start_date = '' OR start_date <= ?)
  AND (end_date = '' OR end_date >= ?)
ORDER BY id)";

} // namespace

std::string formatFloat(double v) {
  char buf[400]; // the longest fixed form of a double has 309 integer digits
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::fixed);
  return std::string(buf, end);
}

const commissionRule& ruleSet::resolve(int64_t productId) const {
  if (auto it = products.find(productId); it != products.end()) return it->second;
  if (anchorWide) return *anchorWide;
  return fallback;
}

ruleSet loadRuleSet(Handler& h, std::string_view anchor) {
  ruleSet set;
  set.fallback = defaultTerm(h);
  const std::string today = clock::today();
  auto rows = h.DB.DB().queryMaps(kSelectRulesInForce, anchor, today, today);
  if (!rows) return set;
  // Rows come in id order, so a later scheme replaces an earlier one for the same scope.
  for (const auto& row : *rows) {
    commissionRule rule{toInt(row["product_id"]), toStr(row["rule_type"]), toFloat(row["value"])};
    if (rule.ProductID != 0)
      set.products[rule.ProductID] = rule;
    else
      set.anchorWide = rule;
  }
  return set;
}

Reply getCommissionConfig(Handler& h, Request&) {
  const commissionRule term = defaultTerm(h);
  return ok({{"rule_type", term.RuleType}, {"value", term.Value}});
}

Reply putCommissionConfig(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<commissionConfig>(r));
  if (!validKind(req.rule_type)) return fail("佣金类型不正确");
  if (req.value < 0) return fail("佣金数值不能为负数");
  const std::string value = formatFloat(req.value);
  // Kind and number change together: a new kind beside the old number would pay, say, ten
  // yuan per order where ten percent was meant.
  {
    auto tx = CV_TRY(h.DB.begin());
    CV_TRY_PREFIX("保存全局默认佣金失败：",
                  tx.exec(kUpsertConfig, "commission_type", req.rule_type));
    CV_TRY_PREFIX("保存全局默认佣金失败：", tx.exec(kUpsertConfig, "commission_value", value));
    CV_TRY_PREFIX("保存全局默认佣金失败：", tx.commit());
  }
  logAction(h.DB, r.cv_actor, kModule, "修改全局佣金", "", req.rule_type + " " + value);
  return ok(message("全局默认佣金已保存"));
}

Reply listCommissionRules(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  qb.add("r.deleted = 0");
  if (const std::string anchor = trimmed(r.queryValue("anchor")); !anchor.empty())
    qb.add("r.anchor_name LIKE ? ESCAPE '\\'", likeArg(anchor));
  const int64_t total =
      CV_TRY(h.DB.DB().queryInt(std::string(kCountRules) + qb.where(), qb.params()));
  Json list = CV_TRY(h.DB.DB().queryMaps(std::string(kSelectRules) + qb.where() +
                                             " ORDER BY r.id DESC LIMIT ? OFFSET ?",
                                         qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(list), total, page));
}

Reply createCommissionRule(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<ruleReq>(r));
  const std::string anchor = trimmed(req.anchor_name);
  if (anchor.empty()) return fail("请填写主播姓名");
  if (!validKind(req.rule_type)) return fail("请选择佣金类型");
  if (req.value < 0) return fail("佣金数值不能为负数");
  if (windowReversed(req)) return fail("生效开始日期不能晚于结束日期");
  const std::string now = clock::now();
  const auto res =
      CV_TRY_AS("保存佣金方案失败",
                h.DB.DB().exec(kInsertRule, anchor, req.product_id, req.rule_type, req.value,
                               req.start_date, req.end_date, req.remark, now, now));
  const int64_t id = res.lastInsertId;
  logAction(h.DB, r.cv_actor, kModule, "新增佣金方案", std::to_string(id),
            anchor + " " + req.rule_type);
  return ok({{"id", id}});
}

Reply updateCommissionRule(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  auto req = CV_TRY(decodeBody<ruleReq>(r));
  const std::string anchor = trimmed(req.anchor_name);
  if (anchor.empty() || !validKind(req.rule_type) || req.value < 0)
    return fail("请完整填写佣金方案");
  if (windowReversed(req)) return fail("生效开始日期不能晚于结束日期");
  // No existence test: an unknown id changes nothing, and a deleted scheme stays deleted.
  CV_TRY_AS("保存佣金方案失败",
            h.DB.DB().exec(kUpdateRule, anchor, req.product_id, req.rule_type, req.value,
                           req.start_date, req.end_date, req.remark, clock::now(), id));
  logAction(h.DB, r.cv_actor, kModule, "修改佣金方案", std::to_string(id), anchor);
  return ok(message("佣金方案已保存"));
}

Reply deleteCommissionRule(Handler& h, Request& r) {
  const int64_t id = int64Param(r, "id");
  CV_TRY_PREFIX("删除佣金方案失败：", h.DB.DB().exec(kDeleteRule, clock::now(), id));
  logAction(h.DB, r.cv_actor, kModule, "删除佣金方案", std::to_string(id), "");
  return ok(message("佣金方案已删除"));
}

} // namespace cv::commission
