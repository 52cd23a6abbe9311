/*
 * Serves the system pages: program and backup information, opening a folder, the basic settings,
 * the operation log and the print templates. Settings and templates are kept as texts under keys
 * in the configuration. Settings pass through one table of rules that drives both checking and
 * saving, while templates are stored as JSON and laid over built-in defaults when read. Changes to
 * either are logged.
 */
#include "areas/system/system.h"

#include "base/text.h"
#include "common/limits.h"
#include "common/oplog.h"
#include "common/paging.h"
#include "common/query_builder.h"
#include "common/settings.h"
#include "common/value_sets.h"
#include "http/decode.h"
#include "platform/files.h"
#include "platform/open_folder.h"
#include "storage/derived_tables.h"

#include <algorithm>
#include <array>

namespace cv::system {
namespace {

struct pathReq {
  std::string path;
};
CV_REQUEST_FIELDS(pathReq, path)
CV_REQUEST_RULES(pathReq, text("path", "路径", 1000))

// A receipt or shipping-note template, stored as the JSON text of these members in this order.
struct printTemplate {
  // The defaults below are filled by position. Moving one of the flags would compile without
  // complaint and shift their values.
  std::string title, paper;
  bool show_phone = false, show_address = false, show_items = false, show_amount = false,
       show_express = false, show_remark = false;
  std::string footer;
};
CV_REQUEST_FIELDS(printTemplate, title, paper, show_phone, show_address, show_items, show_amount,
                  show_express, show_remark, footer)
CV_REQUEST_RULES(printTemplate, text("title", "模板标题", 40), lines("footer", "底部文字", 120))

struct printTemplatesReq {
  printTemplate receipt, shipping;
};
CV_REQUEST_FIELDS(printTemplatesReq, receipt, shipping)

const printTemplate kDefaultReceiptTemplate{
    "柯凡达 Corvanta 订单小票",    "80mm", true, true, true, true, false, true,
    "感谢您的支持，祝您购物愉快！"};
// Unlike the receipt, the shipping note shows the express details by default.
const printTemplate kDefaultShippingTemplate{
    "出货单", "A4", true, true, true, true, true, true, "发货前请核对商品与数量。"};

// The writable settings, each a text as stored; present or not.
struct configReq {
  // An absent member leaves the stored setting alone, while an empty text is a value to be checked
  // and saved.
  std::optional<std::string> company_name, default_freight, sample_return_days, order_no_prefix,
      ship_deadline_hours, auto_backup_enabled, auto_backup_hour, auto_backup_keep,
      default_freight_cost, platform_fee_rates, aftersale_window_days;
};
CV_REQUEST_FIELDS(configReq, company_name, default_freight, sample_return_days, order_no_prefix,
                  ship_deadline_hours, auto_backup_enabled, auto_backup_hour, auto_backup_keep,
                  default_freight_cost, platform_fee_rates, aftersale_window_days)

// A writable setting and the rule of its value.
struct Setting {
  // The key names the row in the configuration and the member pointer finds the value in the
  // request, so a new setting needs a member in configReq and an entry in the table below.
  const char* key;
  std::optional<std::string> configReq::*value;
  bool (*valid)(std::string_view value);
  const char* refusal;
};

// Text that is no number falls back to one below the range and so fails the same test. For
// numberIn<1, 99>, "abc" becomes 0 and is refused, as "0" itself is.
template <int64_t Low, int64_t High> bool numberIn(std::string_view value) {
  const int64_t n = parseIntDefault(value, Low - 1);
  return n >= Low && n <= High;
}

// Letters and digits are compared as ASCII, so the byte length equals the number of characters and
// the limit of 8 holds for both.
bool prefixValid(std::string_view value) {
  return !value.empty() && value.size() <= 8 && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// A JSON object of session platforms, each with a whole per-mille rate from 0 to 1000.
bool feeRatesValid(std::string_view value) {
  // Parsing without exceptions turns broken text into a value that is not an object, which the
  // next line refuses. An empty object passes.
  const Json rates = Json::parse(value, nullptr, false);
  if (!rates.is_object()) return false;
  // The integer test stands before the range tests, so get is reached with whole numbers alone: 50
  // passes, while 12.5, "50" and 1001 are refused.
  for (const auto& [platform, rate] : rates.items())
    if (!contains(platforms, platform) || !rate.is_number_integer() || rate.get<int64_t>() < 0 ||
        rate.get<int64_t>() > 1000)
      return false;
  return true;
}

// The writable settings, their values checked in this order.
constexpr std::array kWritableSettings{
    Setting{"ship_deadline_hours", &configReq::ship_deadline_hours,
            [](std::string_view v) { return wholeNumberIn(v, 1, 720).has_value(); },
            "发货时限须为 1 到 720 小时"},
    Setting{"auto_backup_enabled", &configReq::auto_backup_enabled, numberIn<0, 1>,
            "自动备份开关不正确"},
    Setting{"auto_backup_hour", &configReq::auto_backup_hour, numberIn<0, 23>,
            "自动备份时间需为 0-23 点"},
    Setting{"auto_backup_keep", &configReq::auto_backup_keep, numberIn<1, 99>,
            "自动备份保留份数需为 1-99"},
    Setting{"order_no_prefix", &configReq::order_no_prefix, prefixValid,
            "订单号前缀须为 1 到 8 位字母或数字"},
    Setting{"company_name", &configReq::company_name,
            [](std::string_view v) { return utf8Length(v) <= 60; }, "公司名称不能超过 60 个字符"},
    Setting{"default_freight", &configReq::default_freight, numberIn<0, kMaxAmountCents>,
            "默认运费须为 0 到 1 亿元"},
    Setting{"sample_return_days", &configReq::sample_return_days, numberIn<1, 365>,
            "样品归还天数须为 1 到 365 天"},
    Setting{"default_freight_cost", &configReq::default_freight_cost, numberIn<0, kMaxAmountCents>,
            "默认运费成本须为 0 到 1 亿元"},
    Setting{"platform_fee_rates", &configReq::platform_fee_rates, feeRatesValid,
            "平台费率须为 0 到 1000 之间的整数（‰）"},
    Setting{"aftersale_window_days", &configReq::aftersale_window_days, numberIn<0, 365>,
            "售后期须为 0 到 365 天"},
};

// MAX over no rows is null, which becomes an empty text here so that systemInfo can tell there is
// no backup on record.
constexpr const char* kLastBackupTime = R"(
SELECT COALESCE(MAX(backup_time), '')
FROM backup_log
WHERE type IN ('backup', 'auto', 'download'))";

constexpr const char* kSelectConfigs = R"(
SELECT key, value
FROM sys_config
ORDER BY key)";

constexpr const char* kLogFrom = R"(
FROM sys_log)";

// Unfiltered, the log list holds every row, whose number list_total keeps.
constexpr ListCount kLogCount{.from = kLogFrom, .keptTotal = "logs"};

constexpr const char* kSelectLogs = R"(
SELECT id, username, module, action, object_id, content, create_time
FROM sys_log)";

// The names must match the members of printTemplate, because overStored decodes this object back
// into one.
Json toJson(const printTemplate& t) {
  return {{"title", t.title},
          {"paper", t.paper},
          {"show_phone", t.show_phone},
          {"show_address", t.show_address},
          {"show_items", t.show_items},
          {"show_amount", t.show_amount},
          {"show_express", t.show_express},
          {"show_remark", t.show_remark},
          {"footer", t.footer}};
}

// The stored template read over `t`: each member of the stored object that has the right type
// replaces the default; missing, null or mistyped members and unreadable text keep it.
printTemplate overStored(printTemplate t, const std::string& stored) {
  const Json j = Json::parse(stored, nullptr, false);
  if (!j.is_object()) return t;
  // Starts from the defaults and walks their members, so unknown names in the stored object are
  // dropped.
  Json merged = toJson(t);
  for (auto& [key, value] : merged.items()) {
    auto it = j.find(key);
    // The types must be equal: a stored "false" does not replace a flag, and the default stays.
    if (it != j.end() && it->type() == value.type()) value = *it;
  }
  // The merged object has all the members in their expected types, so the decoder fills the result
  // completely and its own outcome is not needed.
  printTemplate result{};
  decode::Reading reading;
  CV_IGNORE(decodeFields(decode::Tree::parse(merged.dump()), result, reading));
  return result;
}

} // namespace

// The backup time comes from the backup log; if that has none or cannot be read, the value kept in
// the configuration is used.
Reply systemInfo(Handler& h, Request&) {
  std::string lastBackup;
  // Two tests: the first for a query that worked, the second for a row being there. The row has a
  // single column, so its first member is the time.
  if (auto t = h.DB.DB().queryOne(kLastBackupTime); t && *t)
    lastBackup = toStr((*t)->begin().value());
  if (lastBackup.empty()) lastBackup = getConfig(h.DB, "last_backup_time", "");
  return ok({{"app_name", "柯凡达 Corvanta（单机版）"},
             {"version", "1.0.0"},
             {"product_id", "corvanta"},
             {"company", getConfig(h.DB, "company_name", "檀森软件")},
             {"db_path", h.DB.Path()},
             {"data_dir", h.Paths.DataDir},
             {"images_dir", h.Paths.ImagesDir},
             {"logs_dir", h.Paths.LogsDir},
             {"backup_dir", h.Paths.BackupDir},
             {"last_backup_time", lastBackup},
             {"engine", h.DB.engine() == Engine::postgresql ? "postgresql" : "sqlite"},
             {"database", h.DB.Path()}});
}

Reply openDir(Handler&, Request& r) {
  auto req = CV_TRY(decodeBody<pathReq>(r, "路径不能为空"));
  const std::string path = trimmed(req.path);
  if (path.empty()) return fail("路径不能为空");
  const auto status = platform::fileStatus(path);
  // A status that cannot be read is answered like a missing path.
  if (!status || status->kind == platform::FileKind::Missing) return fail("路径不存在：" + path);
  // Absolute, so that a typed path beginning with "-" reaches the file manager as a folder.
  std::string folder = CV_TRY(platform::absolutePath(path));
  // Taken after the path is made absolute, since a bare file name has no parent of its own to
  // open.
  if (status->kind != platform::FileKind::Directory) folder = platform::parentPath(folder);
  platform::openFolder(folder);
  return ok({{"path", folder}});
}

// Lists the stored settings, among them ones that putConfigs does not write, such as the print
// templates. If the query fails, the list is empty.
Reply getConfigs(Handler& h, Request&) {
  auto rows = h.DB.DB().queryMaps(kSelectConfigs);
  return ok({{"list", rows ? std::move(*rows) : Json::array()}});
}

// Checks and saves in separate passes, so a refused value stops the request before anything is
// written. With a good company_name and an auto_backup_hour of "24", neither is stored.
Reply putConfigs(Handler& h, Request& r) {
  const auto req = CV_TRY(decodeBody<configReq>(r));
  // Every member must be a text, null and the members no one may write among them.
  const decode::Tree body = decode::Tree::parse(r.body, nullptr, false);
  // The body is read again as a plain tree because the decoded request no longer tells null from
  // absent, nor shows names it does not know.
  if (!body.is_object()) return fail("参数格式不正确");
  for (const auto& [key, value] : body.items())
    if (!value.is_string()) return fail("参数格式不正确");
  // The first bad setting in table order gives the message, whatever the order in the body.
  for (const Setting& s : kWritableSettings)
    if (const auto& value = req.*s.value; value && !s.valid(*value)) return fail(s.refusal);
  for (const Setting& s : kWritableSettings)
    if (const auto& value = req.*s.value; value)
      if (!setConfig(h.DB, s.key, *value)) return fail("保存参数失败");
  logAction(h.DB, r.cv_actor, "系统设置", "修改基础参数", "", "更新本机基础参数");
  return ok(message("参数已保存"));
}

// Lists log entries newest first, filtered by module, keyword and dates. The module must match
// exactly, the keyword may lie inside the content, action or object id, and blank filters are
// passed over.
Reply listLogs(Handler& h, Request& r) {
  const Page page = pageParams(r);
  queryBuilder qb;
  if (const std::string module = trimmed(r.queryValue("module")); !module.empty())
    qb.add("module = ?", module);
  if (const std::string keyword = trimmed(r.queryValue("keyword")); !keyword.empty()) {
    Conn c = h.DB.DB();
    CV_TRY(qb.addContains(c, {"content", "action", "object_id"}, keyword, {"log_search", "id"}));
  }
  // Must come before the questions to qb below, since a date range is a further filter and rules
  // out paging in the search table.
  qb.dateRange("create_time", r.queryValue("start"), r.queryValue("end"));
  // A keyword that most rows hold, with no other filter: counted and paged in the search table.
  const auto& common = qb.commonSearch();
  // True only when common holds a search, which is what lets the uses below dereference it.
  const bool searchOnly = common && qb.onlySearch();
  // Where the search table does the paging, the page limits sit inside this condition. The
  // statement below then adds no LIMIT and binds the search's own values; the three choices on
  // searchOnly must agree, or marks and values no longer match.
  const std::string where = searchOnly ? common->pageWhere() : qb.where();
  // If the count fails, the total is 0 and the rows are still read.
  const int64_t total = listTotal(h.DB, qb, kLogCount).value_or(0);
  Json list = CV_TRY(h.DB.DB().queryMaps(kSelectLogs + where + "\nORDER BY id DESC" +
                                             (searchOnly ? "" : "\nLIMIT ? OFFSET ?"),
                                         searchOnly ? common->pageParams(page.pageSize, page.offset)
                                                    : qb.paramsWith(page.pageSize, page.offset)));
  return ok(pageData(std::move(list), total, page));
}

// A template that was not saved, or whose text cannot be read, comes back as the built-in default,
// so the page has a full set of members to show.
Reply getPrintTemplates(Handler& h, Request&) {
  return ok({{"receipt", toJson(overStored(kDefaultReceiptTemplate,
                                           getConfig(h.DB, "print_template_receipt", "")))},
             {"shipping", toJson(overStored(kDefaultShippingTemplate,
                                            getConfig(h.DB, "print_template_shipping", "")))}});
}

// Stores the decoded templates rather than the body as sent, so members that printTemplate does
// not know are not kept.
Reply putPrintTemplates(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<printTemplatesReq>(r));
  if (!setConfig(h.DB, "print_template_receipt", toJson(req.receipt).dump()))
    return fail("保存小票模板失败");
  if (!setConfig(h.DB, "print_template_shipping", toJson(req.shipping).dump()))
    return fail("保存出货单模板失败");
  logAction(h.DB, r.cv_actor, "系统设置", "修改打印模板", "", "更新订单小票与出货单模板");
  return ok(message("打印模板已保存"));
}

} // namespace cv::system
