#include "storage/move_to_postgres.h"

#include "storage/backup.h"
#include "storage/manager.h"
#include "storage/postgres/pg_session.h"
#include "storage/table_copy.h"

#include <chrono>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace cv {
namespace {

// Relations of any kind in the database's own schema; the functions the program creates in a
// new database are no data.
constexpr const char* kCountRelations = R"(
SELECT COUNT(1)
FROM pg_catalog.pg_class AS c
JOIN pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace
WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'v', 'm', 'p', 'f', 'S'))";

// The row count and the sums of `columns`, as one statement both engines run.
std::string tallySql(const MovedTable& t) {
  std::string sql = "SELECT COUNT(1)";
  for (const std::string& column : t.columns)
    sql += ", CAST(COALESCE(SUM(\"" + column + "\"), 0) AS INTEGER)";
  return sql + " FROM \"" + t.name + "\"";
}

Result<std::vector<int64_t>> tallyFile(sqlite3* db, const MovedTable& t) {
  sqlite3_stmt* stmt = nullptr;
  std::vector<int64_t> figures;
  if (sqlite3_prepare_v2(db, tallySql(t).c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    for (int i = 0; i < sqlite3_column_count(stmt); ++i)
      figures.push_back(sqlite3_column_int64(stmt, i));
  sqlite3_finalize(stmt);
  if (figures.empty()) return failure(sqlite3_errmsg(db));
  return figures;
}

Result<std::vector<int64_t>> tallyDatabase(Conn& c, const MovedTable& t) {
  std::vector<int64_t> figures;
  CV_TRY(c.eachRow(tallySql(t), {}, [&](const Json& row) -> Result<void> {
    for (const auto& value : row)
      figures.push_back(value.is_number() ? value.get<int64_t>() : 0);
    return {};
  }));
  return figures;
}

} // namespace

Result<std::vector<MovedTable>> moveToPostgres(const std::string& file,
                                               const std::string& address) {
  CV_TRY(Inspect(file));
  {
    auto target = CV_TRY(PgSession::connect(address));
    const PgResult res = CV_TRY(target->query(kCountRelations));
    if (std::string_view(PQgetvalue(res.get(), 0, 0)) != "0") return failure(kTargetNotEmptyText);
  }
  auto m = CV_TRY(Manager::Open(address));
  std::vector<MovedTable> tables;
  auto last = std::chrono::steady_clock::now();
  // Each table is counted as its copy left it, before the migration's seed rows join the
  // rows a file of an older version lacks.
  CV_TRY(m->copyFileIntoPostgres(file, [&](std::string_view name, Conn& db) -> Result<void> {
    MovedTable t{std::string(name)};
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count();
    for (const ProgramTable& table : programTables())
      if (table.name == t.name) t.columns = moneyAndStockColumns(table);
    t.inDatabase = CV_TRY(tallyDatabase(db, t));
    tables.push_back(std::move(t));
    last = std::chrono::steady_clock::now();
    return {};
  }));

  sqlite3* db = nullptr;
  struct Closer {
    sqlite3*& db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return failure(std::string("打开数据库文件失败: ") + sqlite3_errmsg(db));
  for (MovedTable& t : tables)
    t.inFile = CV_TRY(tallyFile(db, t));
  CV_TRY(m->Close());
  return tables;
}

} // namespace cv
