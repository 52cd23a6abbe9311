// Creates the schema and the rows every database must hold. Safe to repeat, so it runs on
// every start and after every restore.
#include "base/clock.h"
#include "storage/derived_tables.h"
#include "storage/manager.h"
#include "storage/schema_sql.h"

#include <array>
#include <utility>

namespace cv {
namespace {

constexpr std::array<std::pair<const char*, const char*>, 9> kInitialConfig{{
    {"company_name", "檀森软件"},
    {"default_freight", "0"},
    {"sample_return_days", "7"},
    {"order_no_prefix", "CV"},
    {"commission_type", "percent"},
    {"commission_value", "10"},
    {"last_backup_time", ""},
    {"print_template_receipt", ""},
    {"print_template_shipping", ""},
}};

constexpr const char* kInsertConfig = R"(
INSERT OR IGNORE INTO sys_config(key, value)
VALUES(?, ?))";

constexpr const char* kCountSystemSessions = R"(
SELECT COUNT(1)
FROM live_session
WHERE is_system = 1)";

constexpr const char* kInsertSystemSession = R"(
INSERT INTO live_session(session_no, title, anchor_name, platform, start_time, end_time,
                         status, is_system, remark, created_at, updated_at)
VALUES('SYS0001', '非直播订单', '系统', '其他', ?1, ?1, '已下播', 1,
       '非直播渠道成交订单统一归入本场次', ?1, ?1))";

constexpr const char* kMaxSchemaVersion = R"(
SELECT COALESCE(MAX(version), 0)
FROM schema_version)";

constexpr const char* kInsertSchemaVersion = R"(
INSERT INTO schema_version(version, applied_at)
VALUES(1, ?))";

} // namespace

Result<void> Manager::migrate() {
  Conn c = unlockedConn();
  CV_TRY_PREFIX("建表失败: ", c.execScript(kSchemaSql));
  CV_TRY_PREFIX("建表失败: ", ensureDerivedTables(c, {}));
  const std::string migratedAt = clock::now();
  for (const auto& [key, value] : kInitialConfig)
    CV_TRY(c.exec(kInsertConfig, key, value));
  if (CV_TRY(c.queryInt(kCountSystemSessions)) == 0)
    CV_TRY(c.exec(kInsertSystemSession, migratedAt));
  if (CV_TRY(c.queryInt(kMaxSchemaVersion)) <= 0) CV_TRY(c.exec(kInsertSchemaVersion, migratedAt));
  if (seedRows_) CV_TRY(seedRows_(c));
  return {};
}

} // namespace cv
