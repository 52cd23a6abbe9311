// Creates the schema and the rows every database must hold. Safe to repeat, so it runs on
// every start and after every restore.
#include "base/clock.h"
#include "platform/memory.h"
#include "storage/derived_tables.h"
#include "storage/manager.h"
#include "storage/postgres/pg_schema.h"
#include "storage/schema_sql.h"

#include <array>
#include <regex>
#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

namespace cv {
namespace {

constexpr std::array<std::pair<const char*, const char*>, 16> kInitialConfig{{
    {"company_name", "檀森软件"},
    {"default_freight", "0"},
    {"sample_return_days", "7"},
    {"order_no_prefix", "CV"},
    {"commission_type", "percent"},
    {"commission_value", "10"},
    {"last_backup_time", ""},
    {"print_template_receipt", ""},
    {"print_template_shipping", ""},
    {"ship_deadline_hours", "48"},
    {"auto_backup_enabled", "1"},
    {"auto_backup_hour", "0"},
    {"auto_backup_keep", "7"},
    {"default_freight_cost", "0"},
    {"platform_fee_rates", R"({"抖音":0,"视频号":0,"快手":0,"其他":0})"},
    {"aftersale_window_days", "15"},
}};

constexpr const char* kInsertConfig = R"(
INSERT INTO sys_config(key, value)
VALUES(?, ?)
ON CONFLICT(key) DO NOTHING)";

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

// The schema script is migration 1: every later change is a numbered step recorded here.
constexpr int64_t kSchemaVersion = 1;

constexpr const char* kInsertSchemaVersion = R"(
INSERT INTO schema_version(version, applied_at)
VALUES(?, ?))";

// On PostgreSQL: the tables of the database's search schema, and whether one is ours.
constexpr const char* kPgTableCount = R"(
SELECT COUNT(1)
FROM information_schema.tables
WHERE table_schema = current_schema())";

constexpr const char* kPgHoldsSchemaVersion = R"(
SELECT COUNT(1)
FROM information_schema.columns
WHERE table_schema = current_schema()
  AND table_name = 'schema_version'
  AND column_name IN ('version', 'applied_at'))";

// One process creates or migrates the schema at a time; the others wait for it.
constexpr const char* kPgMigrationLock = "SELECT pg_advisory_xact_lock(1131376246)";

constexpr const char* kIndexExists = R"(
SELECT COUNT(1)
FROM sqlite_master
WHERE type = 'index'
  AND name = ?)";

constexpr const char* kHoldsTables = R"(
SELECT COUNT(1)
FROM sqlite_master
WHERE type = 'table')";

// The index a statement creates, or "" for any other statement.
std::string indexCreatedBy(const std::string& statement) {
  static const std::regex kCreateIndex(
      R"(CREATE\s+(?:UNIQUE\s+)?INDEX\s+IF\s+NOT\s+EXISTS\s+(\w+))");
  std::smatch m;
  return std::regex_search(statement, m, kCreateIndex) ? m[1].str() : "";
}

} // namespace

// On a file from an older version the missing indexes and derived tables are built over all
// its rows, which takes a while on a large file: each of them is a step told to onProgress_.
Result<void> Manager::migrate() {
  Conn c = unlockedConn();
  if (c.engine() == Engine::postgresql) return migratePostgres(c);
  const bool heldData = CV_TRY(c.queryInt(kHoldsTables)) > 0;
  const std::vector<std::string> statements = statementsOf(kSchemaSql);
  std::vector<bool> builds(statements.size(), false);
  size_t steps = 0;
  if (heldData) {
    for (size_t i = 0; i < statements.size(); ++i) {
      const std::string index = indexCreatedBy(statements[i]);
      if (!index.empty() && CV_TRY(c.queryInt(kIndexExists, index)) == 0) builds[i] = true, ++steps;
    }
    steps += CV_TRY(missingDerivedTables(c)).size();
  }
  size_t step = 0;
  auto tell = [&] {
    ++step;
    if (onProgress_)
      onProgress_("正在建立数据索引（" + std::to_string(step) + "/" + std::to_string(steps) +
                  "），请稍候…");
  };
  // The builds sort every row of their tables: let the sorter merge on helper threads while
  // they run; requests keep to their own thread.
  if (steps > 0) CV_TRY(c.exec("PRAGMA threads = 4"));
  // The statements that build no index run first (the tables a version adds among them, which
  // the derived tables' fills read); the index builds, which write no rows, then run while the
  // derived tables of a file that holds rows fill beside them.
  for (size_t i = 0; i < statements.size(); ++i)
    if (!builds[i]) CV_TRY_PREFIX("建表失败: ", c.execScript(statements[i]));
  auto indexes = [&]() -> Result<void> {
    for (size_t i = 0; i < statements.size(); ++i) {
      if (!builds[i]) continue;
      tell();
      CV_TRY(c.execScript(statements[i]));
    }
    return {};
  };
  CV_TRY_PREFIX("建表失败: ",
                ensureDerivedTables(c, heldData ? path_ : "", indexes, [&](std::string_view) {
                  if (heldData) tell();
                }));
  if (steps > 0) {
    CV_TRY(c.exec("PRAGMA threads = 0"));
    // The builds' sort and search-term buffers are freed by now; give their pages back.
    platform::releaseFreeMemory();
  }
  return seed(c);
}

Result<void> Manager::seed(Conn& c) {
  const std::string migratedAt = clock::now();
  for (const auto& [key, value] : kInitialConfig)
    CV_TRY(c.exec(kInsertConfig, key, value));
  if (CV_TRY(c.queryInt(kCountSystemSessions)) == 0)
    CV_TRY(c.exec(kInsertSystemSession, migratedAt));
  if (CV_TRY(c.queryInt(kMaxSchemaVersion)) < kSchemaVersion)
    CV_TRY(c.exec(kInsertSchemaVersion, kSchemaVersion, migratedAt));
  if (seedRows_) CV_TRY(seedRows_(c));
  return {};
}

Result<void> Manager::createPostgresSchema(Conn& c) {
  CV_TRY_PREFIX("建表失败: ", c.execScript(postgresSchema(kSchemaSql)));
  CV_TRY_PREFIX("建表失败: ", c.execScript(kPgCompatSql));
  CV_TRY_PREFIX("建表失败: ", c.execScript(kPgDerivedSql));
  CV_TRY_PREFIX("建表失败: ", c.execScript(kPgSharedSql));
  return seed(c);
}

// The schema, the compatibility functions and the derived tables' forms, all in one
// transaction: a failure leaves the database as it was.
Result<void> Manager::migratePostgres(Conn& c) {
  if (CV_TRY(c.queryInt(kPgTableCount)) > 0 && CV_TRY(c.queryInt(kPgHoldsSchemaVersion)) != 2)
    return failure("该数据库属于其他程序，已停止");
  CV_TRY(c.execScript("BEGIN"));
  auto steps = [&]() -> Result<void> {
    CV_TRY(c.queryInt(kPgMigrationLock));
    CV_TRY(createPostgresSchema(c));
    return c.execScript("COMMIT");
  };
  auto done = steps();
  if (!done) CV_IGNORE(c.execScript("ROLLBACK"));
  return done;
}

} // namespace cv
